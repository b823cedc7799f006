// Events: time-ranged marks on one device, with an optional event type, string metadata and typed
// custom properties, as /v1/events exchanges and prints them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/kit.h"
#include "json/record.h"
#include "properties/custom_properties.h"
#include "records/records.h"

namespace events {

struct Event {
  std::string created_at;
  records::DeviceSummary device;  // empty id and name when the reply has none
  std::string end;
  std::string event_type_id;  // empty: no event type
  std::string id;
  json::Any metadata;    // null when missing or null
  json::Any properties;  // null when missing or null
  std::string start;
  std::string updated_at;

  // Missing metadata shows as "null"; missing properties as an empty cell.
  static std::string metadata_cell(const Event& e) { return records::compact_json(e.metadata); }
  static std::string properties_cell(const Event& e) {
    return e.properties.is_null() ? std::string() : records::compact_json(e.properties);
  }

  static constexpr auto table_columns() {
    using records::col;
    return records::columns<Event>(col("ID", &Event::id), col("Device ID", [](const Event& e) { return e.device.id; }),
                                   col("Device Name", [](const Event& e) { return e.device.name; }),
                                   col("Start", &Event::start), col("End", &Event::end),
                                   col("Event Type ID", &Event::event_type_id), col("Created At", &Event::created_at),
                                   col("Updated At", &Event::updated_at), col("Metadata", &Event::metadata_cell),
                                   col("Properties", &Event::properties_cell));
  }

  static constexpr auto json_fields() {
    return json::record<Event>(
        "Event", json::field("createdAt", &Event::created_at), json::field("device", &Event::device, json::defaulted),
        json::field("end", &Event::end), json::field("eventTypeId", &Event::event_type_id, json::or_default),
        json::field("id", &Event::id), json::field("metadata", &Event::metadata, json::defaulted),
        json::field("properties", &Event::properties, json::defaulted), json::field("start", &Event::start),
        json::field("updatedAt", &Event::updated_at));
  }
};

using Metadata = std::map<std::string, std::string>;

// The body of POST /v1/events.
struct CreateEventRequest {
  std::string project_id;  // left out when empty
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::string end;            // the empty text when the user gave an empty one
  std::string event_type_id;  // left out when empty
  Metadata metadata;          // always sent, {} without pairs
  std::optional<custom_properties::Properties> properties;
  std::string start;

  static constexpr auto json_fields() {
    return json::record<CreateEventRequest>(
        "CreateEventRequest", json::field("projectId", &CreateEventRequest::project_id, json::omit_empty),
        json::field("deviceId", &CreateEventRequest::device_id),
        json::field("deviceName", &CreateEventRequest::device_name), json::field("end", &CreateEventRequest::end),
        json::field("eventTypeId", &CreateEventRequest::event_type_id, json::omit_empty),
        json::field("metadata", &CreateEventRequest::metadata),
        json::field("properties", &CreateEventRequest::properties), json::field("start", &CreateEventRequest::start));
  }
};

// The body of PATCH /v1/events/{id}: absent keys stay unchanged.
struct EventPatch {
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::optional<std::string> event_type_id;                 // "" removes the event type
  std::optional<Metadata> metadata;                         // {} removes all metadata
  std::optional<custom_properties::Properties> properties;  // a null value removes that property

  static constexpr auto json_fields() {
    return json::record<EventPatch>(
        "EventPatch", json::field("start", &EventPatch::start), json::field("end", &EventPatch::end),
        json::field("eventTypeId", &EventPatch::event_type_id), json::field("metadata", &EventPatch::metadata),
        json::field("properties", &EventPatch::properties));
  }
};

// GET /v1/events; keys in this order.
struct EventListQuery {
  std::string created_after;
  std::string device_id;
  std::string device_name;
  std::string end;
  std::string event_id;
  std::string event_type_id;
  std::int64_t limit = cli::kDefaultListLimit;
  std::int64_t offset = 0;
  std::string project_id;
  std::string query;
  std::string query_fields;  // comma-joined: a list never travels as repeated keys
  std::string sort_by;
  std::string sort_order;
  std::string start;
  std::string updated_after;

  static constexpr auto json_fields() {
    using Q = EventListQuery;
    return json::request_record<Q>("EventListQuery", json::field("createdAfter", &Q::created_after),
                                   json::field("deviceId", &Q::device_id), json::field("deviceName", &Q::device_name),
                                   json::field("end", &Q::end), json::field("eventId", &Q::event_id),
                                   json::field("eventTypeId", &Q::event_type_id), json::field("limit", &Q::limit),
                                   json::field("offset", &Q::offset), json::field("projectId", &Q::project_id),
                                   json::field("query", &Q::query), json::field("queryFields", &Q::query_fields),
                                   json::field("sortBy", &Q::sort_by), json::field("sortOrder", &Q::sort_order),
                                   json::field("start", &Q::start), json::field("updatedAfter", &Q::updated_after));
  }
};

struct CreateEventResponse {
  std::string id;
  static constexpr auto json_fields() {
    return json::record<CreateEventResponse>("CreateEventResponse", json::field("id", &CreateEventResponse::id));
  }
};

// "key:value" pairs split at the first ':'; the later of two equal keys wins. A pair without ':'
// or with an empty key fails with "Invalid metadata key/value pair: {}".
qv::Result<Metadata, std::string> metadata(const std::vector<std::string>& pairs);

// "/v1/events/" and the id as one percent-encoded segment.
std::string event_endpoint(std::string_view event_id);

}  // namespace events

QV_RECORD_EXTERN(events::Event);
QV_JSON_EXTERN(std::vector<events::Event>);
QV_JSON_EXTERN_WRITER(events::CreateEventRequest);
QV_JSON_EXTERN_WRITER(events::EventPatch);
QV_JSON_EXTERN_WRITER(events::EventListQuery);
QV_JSON_EXTERN(events::CreateEventResponse);
