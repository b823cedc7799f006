// The `events` group: add, delete, edit, get and list, each an argument type run by the kit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "base/result.h"
#include "cli/kit.h"
#include "commands/events/records.h"
#include "properties/custom_properties.h"

namespace events {

// The create options fill the body straight; `run` reads the times, the metadata, the properties
// and the project into a copy.
struct EventAddArgs {
  static constexpr cli::CommandInfo command{"add", "Add an event"};
  std::optional<std::string> project_id;
  CreateEventRequest request;  // device, end and start (both required), event type as typed
  std::vector<std::string> metadata;
  std::vector<std::string> property;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventIdArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete an event"};
  std::string event_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Edit an event's time range, event type, metadata, or properties"};
  std::string event_id;
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::optional<std::string> event_type_id;
  bool remove_event_type = false;
  std::vector<std::string> metadata;
  bool clear_metadata = false;
  std::vector<std::string> property;
  std::vector<std::string> remove_property;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get an event"};
  cli::FormatArgs format;
  std::string event_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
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

struct EventListArgs : cli::QueryArgs<EventListQuery> {
  static constexpr cli::CommandInfo command{"list", "List events"};
  std::vector<std::string> query_field;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The query as the options left it, with the four times as RFC 3339 (read in the order created
// after, end, start, updated after: the first that fails gives its error), the project and the
// query fields joined.
qv::Result<EventListQuery, std::string> list_query(const EventListArgs& args, std::string project_id);

// The create body without properties (end, metadata and start checked in that order).
qv::Result<CreateEventRequest, std::string> create_event_request(const EventAddArgs& args, std::string project_id);

// The patch without properties, or "Nothing to update" and the other local refusals.
qv::Result<EventPatch, std::string> event_patch(const EventEditArgs& args);

// The refusal of a property value, or of definitions that did not load, after `label`: the text
// may hold the platform's, so it is made safe for the terminal.
cli::Outcome property_failure(std::string_view label, const std::string& text);

}  // namespace events

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_events_group();

}  // namespace cli

// The codecs of the group's exchanges, compiled once in records_codecs.cc.
QV_JSON_EXTERN_WRITER(events::EventListQuery);
