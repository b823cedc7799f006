// Any bytes as a site's policy file: a JSON error, a refusal with its own text, or a body that is
// an object holding schemaVersion and a rules array (and previousRevision when one applied).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/sites/policy.h"
#include "json/any.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks whether --previous-revision was given.
  const std::optional<std::uint64_t> previous = data[0] % 2 == 0 ? std::nullopt : std::optional<std::uint64_t>(data[0]);
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto document = json::parse_any(text);
  if (!document.ok()) return 0;
  auto body = sites::policy_request(std::move(document).value(), previous);
  if (!body.ok()) {
    if (body.error().empty()) __builtin_trap();
    return 0;
  }
  const nlohmann::json& held = body->library();
  if (!held.is_object() || !held.contains("schemaVersion") || !held.at("rules").is_array()) __builtin_trap();
  if (previous && held.at("previousRevision") != *previous) __builtin_trap();
  return 0;
}
