// `sites ingest-path-policy get` and `set`: the policy as its revision holds it, and a saved get output taken back.
#include "commands/sites/policy.h"

#include <fmt/core.h>

#include "api/client.h"
#include "cli/files.h"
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

// A policy is a few rules; anything near this is not one.
constexpr std::size_t kMaxPolicyBytes = 16 << 20;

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

cli::Outcome json_outcome(const PolicyRevision& revision) {
  std::string out;
  auto written = output::render_json(out, revision);
  if (!written) return cli::failure_line("failed to render output: {}", written.error());
  return cli::Outcome::success(std::move(out));
}

void SitePolicyGetArgs::declare(cli::Declare& d) { d.positional("SITE_ID", site_id, "", cli::parse_id); }

cli::Outcome SitePolicyGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get_optional<PolicyRevision>(policy_endpoint(site_id));
  if (!r) return cli::failure_for("site", site_id, "Failed to get ingest path policy", r.error());
  if (!*r) return cli::confirmation("Site {} has no saved ingest path policy", site_id);
  return json_outcome(**r);
}

void SitePolicySetArgs::declare(cli::Declare& d) {
  d.positional("SITE_ID", site_id, "", cli::parse_id);
  d.file_positional("FILE", file,
                    "JSON file with the policy's schemaVersion and rules, or the output of `ingest-path-policy get`");
  d.u64("--previous-revision", previous_revision, "REVISION",
        "Revision the policy was edited from (default: the revision in a saved `get` output); the save fails if "
        "another revision has replaced it (0 when the site has no saved policy)");
}

cli::Outcome SitePolicySetArgs::run(const cli::Context& ctx) const {
  // The file is read and checked before anything is sent. It may be a pipe whose wait takes over
  // Ctrl-C: the request then answers to it too.
  const api::CancellationToken token = ctx.ctrl_c_token();
  auto document = cli::read_json_file(ctx, file, kMaxPolicyBytes);
  if (!document) {
    const cli::FileReadError& e = document.error();
    if (e.kind != cli::FileReadError::Kind::json) return cli::read_failure(file, e);
    return cli::refusal(fmt::format("Invalid policy JSON: {}", e.message));
  }
  auto body = policy_request(std::move(document).value(), previous_revision);
  if (!body) return cli::refusal(body.error());
  auto r = ctx.client().post_with_cancellation<PolicyRevision>(policy_endpoint(site_id), *body, token);
  if (!r && r.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
  if (!r) return cli::failure_for("site", site_id, "Failed to save ingest path policy", r.error());
  return cli::confirmation("Ingest path policy for site {} is at revision {}", site_id, r->revision);
}

}  // namespace sites
