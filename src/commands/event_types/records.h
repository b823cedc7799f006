// Event types: named, coloured definitions with an ordered list of attached custom properties,
// shown in tables by the properties' keys, which a lookup of the event-scoped definitions fills in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "records/records.h"

namespace event_types {

// One custom property attached to an event type. Only `id` and `required` travel; `key` is set in
// memory by the key lookup and never read or written.
struct EventTypeCustomProperty {
  std::string id;
  bool required = false;
  std::optional<std::string> key;

  // "{key or id}" with " (required)" for a required one.
  std::string label() const;

  static constexpr auto json_fields() {
    return json::record<EventTypeCustomProperty>("EventTypeCustomProperty",
                                                 json::field("id", &EventTypeCustomProperty::id),
                                                 json::field("required", &EventTypeCustomProperty::required));
  }
};

struct EventType {
  std::string color_name;
  std::string created_at;
  std::string id;
  std::string name;
  std::vector<EventTypeCustomProperty> custom_properties;
  std::string updated_at;

  // The labels of the attached properties joined by ", ".
  static std::string custom_properties_cell(const EventType& t);

  static constexpr auto table_columns() {
    using records::col;
    return records::columns<EventType>(
        col("ID", &EventType::id), col("Name", &EventType::name), col("Color", &EventType::color_name),
        col("Custom Properties", &EventType::custom_properties_cell), col("Created At", &EventType::created_at),
        col("Updated At", &EventType::updated_at));
  }

  static constexpr auto json_fields() {
    return json::record<EventType>("EventType", json::field("colorName", &EventType::color_name, json::or_default),
                                   json::field("createdAt", &EventType::created_at), json::field("id", &EventType::id),
                                   json::field("name", &EventType::name),
                                   json::field("customProperties", &EventType::custom_properties, json::or_default),
                                   json::field("updatedAt", &EventType::updated_at));
  }
};

struct CreateEventTypeRequest {
  std::string name;
  std::optional<std::string> color_name;
  std::vector<EventTypeCustomProperty> custom_properties;  // always sent, [] when none

  static constexpr auto json_fields() {
    return json::record<CreateEventTypeRequest>(
        "CreateEventTypeRequest", json::field("name", &CreateEventTypeRequest::name),
        json::field("colorName", &CreateEventTypeRequest::color_name),
        json::field("customProperties", &CreateEventTypeRequest::custom_properties));
  }
};

// A partial edit: a present list replaces the whole list ([] removes every property).
struct EditEventTypeRequest {
  std::optional<std::string> name;
  std::optional<std::string> color_name;
  std::optional<std::vector<EventTypeCustomProperty>> custom_properties;

  bool empty() const { return !name && !color_name && !custom_properties; }

  static constexpr auto json_fields() {
    return json::record<EditEventTypeRequest>(
        "EditEventTypeRequest", json::field("name", &EditEventTypeRequest::name),
        json::field("colorName", &EditEventTypeRequest::color_name),
        json::field("customProperties", &EditEventTypeRequest::custom_properties));
  }
};

struct EventTypeIdResponse {
  std::string id;
  static constexpr auto json_fields() {
    return json::record<EventTypeIdResponse>("EventTypeIdResponse", json::field("id", &EventTypeIdResponse::id));
  }
};

// One entry of the event-scoped custom-property definitions, as the key lookup reads it.
struct CustomPropertyDefinition {
  std::string id;
  std::string key;
  static constexpr auto json_fields() {
    return json::record<CustomPropertyDefinition>("CustomPropertyDefinition",
                                                  json::field("id", &CustomPropertyDefinition::id),
                                                  json::field("key", &CustomPropertyDefinition::key));
  }
};

// "/v1/event-types/" and the id as one percent-encoded segment.
std::string event_type_endpoint(std::string_view id);

}  // namespace event_types

QV_RECORD_EXTERN(event_types::EventType);
QV_JSON_EXTERN(std::vector<event_types::EventType>);
QV_JSON_EXTERN_WRITER(event_types::EventTypeCustomProperty);
QV_JSON_EXTERN(std::vector<event_types::EventTypeCustomProperty>);
QV_JSON_EXTERN_WRITER(event_types::CreateEventTypeRequest);
QV_JSON_EXTERN_WRITER(event_types::EditEventTypeRequest);
QV_JSON_EXTERN(event_types::EventTypeIdResponse);
QV_JSON_EXTERN(std::vector<event_types::CustomPropertyDefinition>);
