// The event types' cells and path, and the codecs of the group's records and the event type table, compiled once.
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

std::string event_type_endpoint(std::string_view id) { return "/v1/event-types/" + url::encode_path_segment(id); }

}  // namespace event_types

QV_RECORD_INSTANTIATE(event_types::EventType);
QV_JSON_INSTANTIATE(std::vector<event_types::EventType>);
QV_JSON_INSTANTIATE_WRITER(event_types::EventTypeCustomProperty);
QV_JSON_INSTANTIATE(std::vector<event_types::EventTypeCustomProperty>);
QV_JSON_INSTANTIATE_WRITER(event_types::CreateEventTypeRequest);
QV_JSON_INSTANTIATE_WRITER(event_types::EditEventTypeRequest);
QV_JSON_INSTANTIATE(event_types::EventTypeIdResponse);
QV_JSON_INSTANTIATE(std::vector<event_types::CustomPropertyDefinition>);
