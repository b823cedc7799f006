/*
 * Carries out the event subcommands: each handler sends a request through the client and turns the
 * reply or error into a cli::Outcome. List, add and edit first check their input through
 * list_times, create_event_request or event_patch, and a local refusal returns before the client
 * is used. Get and delete build the endpoint from the given id and go straight to the client.
 * Failed calls on one named event go through failed_on, while list and add use failed. Nothing is
 * kept between calls.
 */
#include "events/commands.h"

#include <fmt/format.h>

#include "records/project_fallback.h"
#include "records/records.h"
#include "records/timestamp.h"

namespace events {
namespace {

// "{what}: {error}" with the platform's text made safe for the terminal.
cli::Outcome failed(std::string_view what, const api::ApiError& error) {
  return cli::Outcome::failure(
      fmt::format("{}: {}\n", what, output::escape_terminal_text(error.text())));
}

// The not-found line for an event the user named, else the subcommand's failure line.
cli::Outcome failed_on(std::string_view what, const api::ApiError& error,
                       std::string_view event_id) {
  // A 404 with no body or with "Event Not Found here" ends here and prints the id the user typed;
  // "device not found" does not match, so its text reaches the user through failed.
  if (error.is_not_found_for("event")) {
    return cli::Outcome::failure(fmt::format("Event not found: {}\n", event_id));
  }
  return failed(what, error);
}

cli::Outcome refused(const std::string& message) { return cli::Outcome::failure(message + "\n"); }

std::string value_or_empty(const std::optional<std::string>& v) { return v ? *v : std::string(); }

}  // namespace

qv::Result<ListTimes, std::string> list_times(const EventListArgs& args) {
  ListTimes times;
  // The rows hold references into args and times, so storing through into fills the result
  // directly even though the array is const. Row order decides which error wins: with
  // created_after and end both "soon", the created after error is returned.
  const struct {
    const std::optional<std::string>& option;
    std::string_view label;
    std::string& into;
  } steps[] = {{args.created_after, "created after", times.created_after},
               {args.end, "end", times.end},
               {args.start, "start", times.start},
               {args.updated_after, "updated after", times.updated_after}};
  for (const auto& step : steps) {
    auto t = records::parse_timestamp(value_or_empty(step.option), step.label);
    if (!t) return qv::fail(std::move(t).error());
    step.into = std::move(t).value();
  }
  return times;
}

api::Query list_query(const EventListArgs& args, const ListTimes& times,
                      std::string_view project_id) {
  const std::int64_t offset = args.offset.value_or(0);
  std::string query_fields;
  for (const auto& f : args.query_field) {
    if (!query_fields.empty()) query_fields += ',';
    query_fields += f;
  }
  // An empty value marks a pair to leave out, which is why offset 0 becomes an empty string while
  // -5 is sent. The limit always has digits, so it survives the erase below even when the user
  // gave none.
  api::Query pairs{
      {"createdAfter", times.created_after},
      {"deviceId", value_or_empty(args.device_id)},
      {"deviceName", value_or_empty(args.device_name)},
      {"end", times.end},
      {"eventId", value_or_empty(args.event_id)},
      {"eventTypeId", value_or_empty(args.event_type_id)},
      {"limit", std::to_string(args.limit.value_or(kDefaultListLimit))},
      {"offset", offset == 0 ? std::string() : std::to_string(offset)},
      {"projectId", std::string(project_id)},
      {"query", value_or_empty(args.query)},
      {"queryFields", std::move(query_fields)},
      {"sortBy", value_or_empty(args.sort_by)},
      {"sortOrder", value_or_empty(args.sort_order)},
      {"start", times.start},
      {"updatedAfter", times.updated_after},
  };
  std::erase_if(pairs, [](const auto& p) { return p.second.empty(); });
  return pairs;
}

qv::Result<CreateEventRequest, std::string> create_event_request(const EventAddArgs& args,
                                                                  std::string project_id) {
  CreateEventRequest request;
  request.device_id = args.device_id;
  request.device_name = args.device_name;
  auto end = records::parse_timestamp(args.end, "end");
  if (!end) return qv::fail(std::move(end).error());
  request.end = std::move(end).value();
  // An empty type id is treated as not given, so the body has no eventTypeId; device_id and
  // device_name above are copied even when empty.
  if (args.event_type_id && !args.event_type_id->empty()) request.event_type_id = args.event_type_id;
  auto pairs = metadata(args.metadata);
  if (!pairs) return qv::fail(std::move(pairs).error());
  request.metadata = std::move(pairs).value();
  auto start = records::parse_timestamp(args.start, "start");
  if (!start) return qv::fail(std::move(start).error());
  request.start = std::move(start).value();
  // Empty means that no project was chosen or that the user passed an empty one; the field then
  // stays unset and is left out of the body.
  if (!project_id.empty()) request.project_id = std::move(project_id);
  return request;
}

qv::Result<EventPatch, std::string> event_patch(const EventEditArgs& args) {
  if (!args.start && !args.end && !args.event_type_id && !args.remove_event_type &&
      !args.clear_metadata && args.metadata.empty() && args.property.empty() &&
      args.remove_property.empty()) {
    return qv::fail(std::string("Nothing to update"));
  }
  EventPatch patch;
  // Clearing wins over new pairs: with both given, args.metadata is not even parsed, so a
  // malformed pair there raises no error. An empty Metadata is sent as {}, unlike an unset one,
  // which is left out.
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
  // Removal wins over a given type id. An empty string is sent to remove the type, while an absent
  // option leaves the field unset and so out of the body.
  if (args.remove_event_type) {
    patch.event_type_id = "";
  } else {
    patch.event_type_id = args.event_type_id;
  }
  return patch;
}

cli::Outcome list_events(const api::QuorvaneClient& client, const EventListArgs& args,
                         std::string_view default_project_id) {
  // Runs before the times are parsed, so a bad field is reported ahead of a bad time. The match is
  // case-sensitive: "Metadata" is refused.
  for (const auto& f : args.query_field) {
    if (f != "metadata" && f != "properties") {
      return cli::Outcome::failure(fmt::format(
          "Invalid --query-field value \"{}\": must be \"metadata\" or \"properties\"\n", f));
    }
  }
  auto times = list_times(args);
  if (!times) return refused(times.error());
  // Must use the same default as list_query, so that the count is compared with the limit that was
  // sent: two events at a limit of 2 give the hint, at 3 they do not.
  const std::int64_t limit = args.limit.value_or(kDefaultListLimit);
  const std::string project_id = records::ProjectFallback::or_project(args.project_id, default_project_id);
  auto found = client.get<std::vector<Event>>("/v1/events", list_query(args, *times, project_id));
  if (!found) return failed("Failed to list events", found.error());
  return records::warn_if_truncated(records::format_output(*found, args.format),
                                    static_cast<std::int64_t>(found->size()), limit);
}

cli::Outcome add_event(const api::QuorvaneClient& client, const EventAddArgs& args,
                       std::string_view default_project_id) {
  auto request = create_event_request(
      args, records::ProjectFallback::or_project(args.project_id, default_project_id));
  if (!request) return refused(request.error());
  auto created = client.post<CreateEventResponse>("/v1/events", *request);
  if (!created) return failed("Failed to add event", created.error());
  return cli::Outcome::success(
      {}, fmt::format("Created event: {}\n", output::escape_terminal_text(created->id)));
}

cli::Outcome get_event(const api::QuorvaneClient& client, const EventGetArgs& args) {
  auto event = client.get<Event>(event_endpoint(args.event_id));
  if (!event) return failed_on("Failed to get event", event.error(), args.event_id);
  return records::format_record(*event, args.format);
}

cli::Outcome edit_event(const api::QuorvaneClient& client, const EventEditArgs& args) {
  auto patch = event_patch(args);
  if (!patch) return refused(patch.error());
  auto edited = client.patch<Event>(event_endpoint(args.event_id), api::Query{}, *patch);
  if (!edited) return failed_on("Failed to edit event", edited.error(), args.event_id);
  return cli::Outcome::success(
      {}, fmt::format("Event updated: {}\n", output::escape_terminal_text(edited->id)));
}

cli::Outcome delete_event(const api::QuorvaneClient& client, const EventIdArgs& args) {
  auto deleted = client.delete_(event_endpoint(args.event_id));
  if (!deleted) return failed_on("Failed to delete event", deleted.error(), args.event_id);
  // No event is read from a delete's reply, so the id given by the user is printed.
  return cli::Outcome::success({}, fmt::format("Event deleted: {}\n", args.event_id));
}

}  // namespace events
