// The query and the bodies of the events subcommands, built from their options.
#include "commands/events/commands.h"

#include <utility>

#include "cli/refusals.h"
#include "records/records.h"
#include "records/timestamp.h"

namespace events {

qv::Result<EventListQuery, std::string> list_query(const EventListArgs& args, std::string project_id) {
  EventListQuery q = args.query;
  const std::pair<std::string EventListQuery::*, std::string_view> times[] = {
      {&EventListQuery::created_after, "created after"},
      {&EventListQuery::end, "end"},
      {&EventListQuery::start, "start"},
      {&EventListQuery::updated_after, "updated after"}};
  for (const auto& [time, label] : times) {
    auto t = records::parse_timestamp(q.*time, label);
    if (!t) return qv::fail(std::move(t).error());
    q.*time = std::move(t).value();
  }
  q.project_id = std::move(project_id);
  q.query_fields = records::join(args.query_field, ",");
  return q;
}

qv::Result<CreateEventRequest, std::string> create_event_request(const EventAddArgs& args, std::string project_id) {
  CreateEventRequest request = args.request;
  auto end = records::parse_timestamp(request.end, "end");
  if (!end) return qv::fail(std::move(end).error());
  request.end = std::move(end).value();
  auto pairs = metadata(args.metadata);
  if (!pairs) return qv::fail(std::move(pairs).error());
  request.metadata = std::move(pairs).value();
  auto start = records::parse_timestamp(request.start, "start");
  if (!start) return qv::fail(std::move(start).error());
  request.start = std::move(start).value();
  request.project_id = std::move(project_id);
  return request;
}

qv::Result<EventPatch, std::string> event_patch(const EventEditArgs& args) {
  if (!args.start && !args.end && !args.event_type_id && !args.remove_event_type && !args.clear_metadata &&
      args.metadata.empty() && args.property.empty() && args.remove_property.empty()) {
    return qv::fail(std::string(cli::kNothingToUpdate));
  }
  if (auto refused = custom_properties::check_property_edits(args.property, args.remove_property)) {
    return qv::fail(std::move(*refused));
  }
  EventPatch patch;
  if (args.clear_metadata) {
    patch.metadata = Metadata{};
  } else if (!args.metadata.empty()) {
    auto pairs = metadata(args.metadata);
    if (!pairs) return qv::fail(std::move(pairs).error());
    patch.metadata = std::move(pairs).value();
  }
  if (args.start) {
    auto start = records::parse_timestamp(*args.start, "start");
    if (!start) return qv::fail(std::move(start).error());
    patch.start = std::move(start).value();
  }
  if (args.end) {
    auto end = records::parse_timestamp(*args.end, "end");
    if (!end) return qv::fail(std::move(end).error());
    patch.end = std::move(end).value();
  }
  if (args.remove_event_type) {
    patch.event_type_id = "";
  } else {
    patch.event_type_id = args.event_type_id;
  }
  return patch;
}

}  // namespace events
