// The `events` subcommands: add, delete, edit, get and list, the requests they build from their
// options, and the group's factory.
#include "commands/events/commands.h"

#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "base/result.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "properties/custom_properties.h"
#include "records/records.h"
#include "records/timestamp.h"

namespace events {
namespace {

// The refusal of a property value, or of definitions that did not load, after `label`: the text
// may hold the platform's, so it is made safe for the terminal.
cli::Outcome property_failure(std::string_view label, const std::string& text) {
  // Gives, for example, "Failed to add event: " and the escaped text. The label is not escaped, so
  // callers pass fixed wording.
  return cli::refusal(fmt::format("{}: {}", label, output::escape_terminal_text(text)));
}

// The create body without properties (end, metadata and start checked in that order).
qv::Result<CreateEventRequest, std::string> create_event_request(const EventAddArgs& args, std::string project_id) {
  // Works on a copy of the parsed options, as the caller's run() is const. The copy holds the
  // times as typed until each is replaced by its parsed form below.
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

// The patch without properties, or "Nothing to update" and the other local refusals.
qv::Result<EventPatch, std::string> event_patch(const EventEditArgs& args) {
  // Every option that can change the event has to appear in this test. One left out would make an
  // edit using it alone end as "Nothing to update".
  if (!args.start && !args.end && !args.event_type_id && !args.remove_event_type && !args.clear_metadata &&
      args.metadata.empty() && args.property.empty() && args.remove_property.empty()) {
    return qv::fail(std::string(cli::kNothingToUpdate));
  }
  // Comes before metadata and times are read, so a refusal here hides errors in those, and before
  // run() hands the client to the property lookup.
  if (auto refused = custom_properties::check_property_edits(args.property, args.remove_property)) {
    return qv::fail(std::move(*refused));
  }
  EventPatch patch;
  // declare() keeps --clear-metadata and --metadata apart, so testing the flag first drops no
  // pairs. With neither given, patch.metadata is left untouched.
  if (args.clear_metadata) {
    patch.metadata = Metadata{};
  } else if (!args.metadata.empty()) {
    auto pairs = metadata(args.metadata);
    if (!pairs) return qv::fail(std::move(pairs).error());
    patch.metadata = std::move(pairs).value();
  }
  // Start is read before end here, the reverse of create_event_request, which decides the error
  // shown when both are bad.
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
  // Removal assigns a value of its own, because copying an unset option would look the same as an
  // edit that never mentions the type. The two options exclude each other in declare().
  if (args.remove_event_type) {
    patch.event_type_id = "";
  } else {
    patch.event_type_id = args.event_type_id;
  }
  return patch;
}

// The query as the options left it, with the four times as RFC 3339 (read in the order created
// after, end, start, updated after: the first that fails gives its error), the project and the
// query fields joined.
qv::Result<EventListQuery, std::string> list_query(const EventListArgs& args, std::string project_id) {
  EventListQuery q = args.query;
  // Pointers to members let one loop rewrite the four fields in place. A new time option needs a
  // row here, or its text goes out as typed; the position of the row sets when its error is
  // reported.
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
  // The fields "metadata" and "properties" become "metadata,properties". EventListArgs::run has
  // already refused other names.
  q.query_fields = records::join(args.query_field, ",");
  return q;
}

}  // namespace

void EventAddArgs::declare(cli::Declare& d) {
  d.project_id(project_id);
  // Most options write directly into the request; project, metadata and properties are held apart
  // because they need resolving or parsing before they fit in it.
  CreateEventRequest& r = request;
  cli::Arg id = d.text("--device-id", r.device_id, "DEVICE_ID", "Device ID (required unless --device-name is given)",
                       cli::parse_id);
  const cli::Arg name =
      d.text("--device-name", r.device_name, "DEVICE_NAME",
             "Device name, looked up in the project (required unless --device-id is given)", cli::parse_non_blank);
  // Together with the exclusion below this demands exactly one of the two: neither is refused by
  // require_one_of, both by excludes.
  d.require_one_of("device", {id, name});
  id.excludes(name);
  d.timestamp("--end", r.end, "END", "End of event (inclusive, ISO 8601) (required)").required();
  d.text("--event-type-id", r.event_type_id, "EVENT_TYPE_ID", "Associated event type ID", cli::parse_id);
  d.list("-m,--metadata", metadata, "METADATA", "Metadata colon-separated key/value pair");
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  d.timestamp("--start", r.start, "START", "Start of event (ISO 8601) (required)").required();
}

// Local checks come first, so a bad time or metadata pair is refused before the client is used.
// Properties are typed next with the client's help, and the event is posted once everything has
// succeeded.
cli::Outcome EventAddArgs::run(const cli::Context& ctx) const {
  auto request = create_event_request(*this, cli::project_or_default(project_id, ctx));
  if (!request) return cli::refusal(request.error());
  auto typed = custom_properties::properties(ctx.client(), "event", property);
  if (!typed) return property_failure("Failed to add event", typed.error());
  // create_event_request leaves the properties out, so they are filled in here before the post.
  request->properties = std::move(typed).value();
  auto created = ctx.client().post<CreateEventResponse>("/v1/events", *request);
  if (!created) return cli::failure("Failed to add event", created.error());
  // The id is the server's: keep it from steering the terminal.
  return cli::confirmation("Created event: {}", created->id);
}

void EventIdArgs::declare(cli::Declare& d) { d.positional("EVENT_ID", event_id, "", cli::parse_id); }

cli::Outcome EventIdArgs::run(const cli::Context& ctx) const {
  auto deleted = ctx.client().delete_(event_endpoint(event_id));
  if (!deleted) return cli::failure_for("event", event_id, "Failed to delete event", deleted.error());
  // Confirms with the id the user gave; nothing from the reply is shown.
  return cli::confirmation("Event deleted: {}", event_id);
}

void EventEditArgs::declare(cli::Declare& d) {
  d.positional("EVENT_ID", event_id, "", cli::parse_id);
  // Both times are taken as non-blank text and parsed later in event_patch, so a malformed one is
  // refused by run() and not by option parsing.
  d.text("--start", start, "START", "New start of the event (inclusive, ISO 8601)", cli::parse_non_blank);
  d.text("--end", end, "END", "New end of the event (inclusive, ISO 8601)", cli::parse_non_blank);
  const cli::Arg type = d.text("--event-type-id", event_type_id, "EVENT_TYPE_ID",
                               "Event type ID; the event must conform to the event type's schema", cli::parse_id);
  d.plain_flag("--remove-event-type", remove_event_type, "Remove the event's event type").excludes(type);
  // The handle serves the exclusion on the next option: event_patch would otherwise prefer
  // clearing and ignore the pairs.
  const cli::Arg pairs =
      d.list("-m,--metadata", metadata, "METADATA",
             "Metadata colon-separated key/value pair; replaces all of the event's metadata, repeat for more pairs");
  d.plain_flag("--clear-metadata", clear_metadata, "Remove all of the event's metadata").excludes(pairs);
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  // A word starting with "-" is not taken as the key, so a forgotten value does not swallow the
  // option that follows.
  d.list("--remove-property", remove_property, "REMOVE_PROPERTY", "Remove a property assignment; repeat for more keys",
         cli::parse_non_blank)
      .refuses_hyphen_values();
}

// event_patch makes the local refusals before the client is used; the properties it leaves out are
// added afterwards.
cli::Outcome EventEditArgs::run(const cli::Context& ctx) const {
  auto patch = event_patch(*this);
  if (!patch) return cli::refusal(patch.error());
  auto typed = custom_properties::properties(ctx.client(), "event", property);
  if (!typed) return property_failure("Failed to edit event", typed.error());
  patch->properties = std::move(typed).value();
  // Has to follow the assignment above, which replaces the whole member and would wipe out
  // removals recorded earlier.
  custom_properties::remove_properties(patch->properties, remove_property);
  auto edited = ctx.client().patch<Event>(event_endpoint(event_id), api::Query{}, *patch);
  if (!edited) return cli::failure_for("event", event_id, "Failed to edit event", edited.error());
  // The id shown comes from the returned event, not from the command line as in the delete
  // confirmation.
  return cli::confirmation("Event updated: {}", edited->id);
}

void EventGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("EVENT_ID", event_id, "", cli::parse_id);
}

cli::Outcome EventGetArgs::run(const cli::Context& ctx) const {
  auto event = ctx.client().get<Event>(event_endpoint(event_id));
  if (!event) return cli::failure_for("event", event_id, "Failed to get event", event.error());
  return records::format_record(*event, format.format);
}

void EventListArgs::declare(cli::Declare& d) {
  EventListQuery& q = query;
  d.format(format);
  d.timestamp("--created-after", q.created_after, "CREATED_AFTER", "Only events created after this time (ISO 8601)");
  d.text("--device-id", q.device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  d.text("--device-name", q.device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.timestamp("--end", q.end, "END", "Exclude events after this time (ISO 8601)");
  d.text("--event-id", q.event_id, "EVENT_ID", "Only the event with this ID", cli::parse_id);
  d.text("--event-type-id", q.event_type_id, "EVENT_TYPE_ID", "Event type ID", cli::parse_id);
  d.limit(q.limit);
  d.offset(q.offset, "Result offset");
  d.project_id(project_id);
  d.text("--query", q.query, "QUERY", "Property or metadata query");
  d.list("--query-field", query_field, "QUERY_FIELD", "Fields to query by");
  const cli::Arg by = d.sort_by(q.sort_by, "Sort column");
  // An order without a column is refused, so --sort-order cannot be given without the sort option.
  d.sort_order(q.sort_order).needs(by);
  d.timestamp("--start", q.start, "START", "Exclude events before this time (ISO 8601)");
  d.timestamp("--updated-after", q.updated_after, "UPDATED_AFTER", "Only events updated after this time (ISO 8601)");
}

cli::Outcome EventListArgs::run(const cli::Context& ctx) const {
  // The option itself accepts any text, so names are checked here, before times are parsed or a
  // request is made. The match is exact: "Metadata" is refused, and the first bad value is the one
  // quoted.
  for (const auto& f : query_field) {
    if (f != "metadata" && f != "properties") {
      return cli::refusal(fmt::format("Invalid --query-field value \"{}\": must be \"metadata\" or \"properties\"", f));
    }
  }
  auto q = list_query(*this, cli::project_or_default(project_id, ctx));
  if (!q) return cli::refusal(q.error());
  auto found = ctx.client().get<std::vector<Event>>("/v1/events", *q);
  if (!found) return cli::failure("Failed to list events", found.error());
  // The query is still needed after the request, as its limit goes to the page formatter.
  return records::format_offset_page(*found, format.format, q->limit);
}

}  // namespace events

std::unique_ptr<cli::CommandGroup> cli::make_events_group() {
  using namespace events;
  // Subcommands are registered by type, so a new one has to be added to this list besides getting
  // its declare() and run().
  return cli::group<EventAddArgs, EventIdArgs, EventEditArgs, EventGetArgs, EventListArgs>();
}
