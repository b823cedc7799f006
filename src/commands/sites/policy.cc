#include "commands/sites/policy.h"

#include <fmt/core.h>

#include "api/client.h"
#include "cli/message.h"
#include "json/compact.h"
#include "output.h"

namespace sites {
namespace {

constexpr std::string_view kShape = "Invalid policy JSON: expected an object with schemaVersion and a rules array";

// The saved revision a `get` output carries (the text of its `revision`), when it is a usable one.
std::optional<std::uint64_t> saved_revision(std::string_view outer) {
  auto revision = json::compact::member(outer, "revision");
  if (!revision) return std::nullopt;
  auto held = json::parse_held(*revision);
  if (held && held->kind == json::Value::Kind::Unsigned) return held->u;
  return std::nullopt;
}

bool is_object(std::optional<std::string_view> text) { return text && !text->empty() && text->front() == '{'; }

}  // namespace

qv::Result<json::Any, std::string> policy_request(json::Any document, std::optional<std::uint64_t> previous_revision) {
  // Walked as compact text: the library's tree of a large policy costs many times its size.
  std::string outer = json::to_text(document);
  document = json::Any();
  if (!is_object(outer)) return qv::fail(std::string(kShape));

  std::string policy;
  std::optional<std::uint64_t> previous = previous_revision;
  auto inner = json::compact::member(outer, "policy");
  if (is_object(inner)) {
    // A saved `get` output: only the inner policy is sent; the rest of the wrapper is dropped.
    policy = std::string(*inner);
    if (!previous && !json::compact::member(policy, "previousRevision")) previous = saved_revision(outer);
    std::string().swap(outer);
  } else {
    policy = std::move(outer);
  }

  // A revision read back holds the policy one level down: it may nest one level less than a reply.
  if (json::compact::nesting(policy) > json::kMaxNesting - 1) {
    return qv::fail(fmt::format("Invalid policy JSON: the policy nests deeper than {} levels", json::kMaxNesting - 1));
  }
  auto rules = json::compact::member(policy, "rules");
  if (!json::compact::member(policy, "schemaVersion") || !rules || rules->empty() || rules->front() != '[') {
    return qv::fail(std::string(kShape));
  }
  if (previous) {
    if (json::compact::member(policy, "previousRevision")) {
      return qv::fail(std::string("Set previousRevision in the file or with --previous-revision, not both"));
    }
    json::compact::set_member(policy, "previousRevision", std::to_string(*previous));
  }
  // Read back as the free value it is (keys already in order): held as this text again.
  auto body = json::parse_any_as_written(policy);
  if (!body) return qv::fail(fmt::format("Invalid policy JSON: {}", body.error().text()));
  return std::move(body).value();
}

}  // namespace sites
