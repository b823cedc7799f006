#include "commands/event_types/records.h"

#include <unordered_map>

#include <fmt/core.h>

#include "api/url.h"

namespace event_types {

std::string EventTypeCustomProperty::label() const {
  // A key found by the lookup stands in for the id, even an empty one.
  const std::string& shown = key ? *key : id;
  return required ? fmt::format("{} (required)", shown) : shown;
}

std::string EventType::custom_properties_cell(const EventType& t) {
  std::string cell;
  for (std::size_t i = 0; i < t.custom_properties.size(); ++i) {
    if (i > 0) cell += ", ";
    cell += t.custom_properties[i].label();
  }
  return cell;
}

std::vector<EventTypeCustomProperty> custom_properties(const std::vector<cli::EventTypeCustomPropertyArg>& args) {
  std::vector<EventTypeCustomProperty> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back({a.id, a.required, std::nullopt});
  return out;
}

void apply_custom_property_keys(std::vector<EventType>& types,
                                const std::vector<CustomPropertyDefinition>& definitions) {
  std::unordered_map<std::string, std::string> keys;
  for (const auto& d : definitions) keys.insert_or_assign(d.id, d.key);
  for (auto& type : types) {
    for (auto& p : type.custom_properties) {
      const auto it = keys.find(p.id);
      p.key = it == keys.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
  }
}

bool needs_custom_property_keys(const std::vector<EventType>& types, output::Format format) {
  if (format == output::Format::json) return false;
  for (const auto& type : types) {
    if (!type.custom_properties.empty()) return true;
  }
  return false;
}

qv::Result<void, api::ApiError> resolve_custom_property_keys(const api::QuorvaneClient& client,
                                                             std::vector<EventType>& types, output::Format format) {
  if (!needs_custom_property_keys(types, format)) return {};
  auto definitions =
      client.get<std::vector<CustomPropertyDefinition>>("/v1/custom-properties", api::Query{{"resourceType", "event"}});
  if (!definitions) return qv::fail(std::move(definitions).error());
  apply_custom_property_keys(types, *definitions);
  return {};
}

cli::Outcome with_lookup_warning(cli::Outcome outcome, const qv::Result<void, api::ApiError>& lookup) {
  if (!lookup) {
    outcome.stderr_text += fmt::format("Showing custom property IDs; failed to load their keys: {}\n",
                                       output::escape_terminal_text(lookup.error().text()));
  }
  return outcome;
}

std::string event_type_endpoint(std::string_view id) { return "/v1/event-types/" + url::encode_path_segment(id); }

}  // namespace event_types

QV_RECORD_INSTANTIATE(event_types::EventType);
