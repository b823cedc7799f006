#include "commands/event_types/records.h"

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

std::string event_type_endpoint(std::string_view id) { return "/v1/event-types/" + url::encode_path_segment(id); }

}  // namespace event_types

// The event type's JSON codec, compiled once; its rendering is in event_type_printer.cc.
QV_JSON_INSTANTIATE(event_types::EventType);
