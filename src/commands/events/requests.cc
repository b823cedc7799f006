// The query of `events list` and the body of `events add`, built from their options.
#include "commands/events/commands.h"

#include <utility>

#include "cli/refusals.h"
#include "records/records.h"
#include "records/timestamp.h"

namespace events {

// Both builders start from a copy of the struct the options were written into and replace what
// still needs conversion: times go through parse_timestamp, query fields are joined, metadata
// pairs become a map, and the project comes from the caller. The first failure ends the build, so
// a partly converted value is never returned.
qv::Result<EventListQuery, std::string> list_query(const EventListArgs& args, std::string project_id) {
  EventListQuery q = args.query;
  // The order decides which failure is reported: a bad created-after time comes before a bad
  // start.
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
  // End is checked first, then the metadata, then start, so with both times bad the user sees the
  // message about end.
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

}  // namespace events
