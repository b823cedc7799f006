// The keys of the attached custom properties set from their definitions.
#include "commands/event_types/custom_property_keys.h"

#include <optional>
#include <unordered_map>

#include <fmt/core.h>

namespace event_types {

void apply_custom_property_keys(std::vector<EventType>& types,
                                const std::vector<CustomPropertyDefinition>& definitions) {
  std::unordered_map<std::string, std::string> keys;
  for (const auto& d : definitions) keys.insert_or_assign(d.id, d.key);
  for (auto& type : types) {
    for (auto& p : type.custom_properties) {
      const auto it = keys.find(p.id);
      // Assigned on both paths, so a key left by an earlier call is cleared when its id has no
      // definition. A definition with an empty key still counts as found.
      p.key = it == keys.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
  }
}

bool needs_custom_property_keys(const std::vector<EventType>& types, output::Format format) {
  // The JSON form of an attached property holds just id and required, so a key would not show and
  // its request can be spared.
  if (format == output::Format::json) return false;
  for (const auto& type : types) {
    if (!type.custom_properties.empty()) return true;
  }
  return false;
}

cli::Outcome with_lookup_warning(cli::Outcome outcome, const qv::Result<void, api::ApiError>& lookup) {
  if (!lookup) {
    // Appended, so text already on standard error stays in front of the warning.
    outcome.stderr_text += fmt::format("Showing custom property IDs; failed to load their keys: {}\n",
                                       output::escape_terminal_text(lookup.error().text()));
  }
  return outcome;
}

}  // namespace event_types
