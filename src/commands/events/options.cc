// The options of every `events` subcommand, as each declares them to the kit.
#include "commands/events/commands.h"

#include "properties/custom_properties.h"

namespace events {

// Binds the options of the event subcommands to the fields their handlers read, along with the
// rules between options: which are required, which exclude each other and which need another. Add
// and list write most values straight into the request or query struct that is later sent. What
// still needs conversion, such as metadata pairs or the project, stays in fields of the args type.
// An Arg is kept in a variable where a later rule has to refer to it.
void EventAddArgs::declare(cli::Declare& d) {
  d.project_id(project_id);
  // Values bound through r are already in place when create_event_request copies the request; the
  // project and the metadata pairs stay outside because that function fills them in.
  CreateEventRequest& r = request;
  cli::Arg id = d.text("--device-id", r.device_id, "DEVICE_ID", "Device ID (required unless --device-name is given)",
                       cli::parse_id);
  const cli::Arg name =
      d.text("--device-name", r.device_name, "DEVICE_NAME",
             "Device name, looked up in the project (required unless --device-id is given)", cli::parse_non_blank);
  // Works together with the exclusion on the next line: one of the two must be given, and giving
  // both is refused.
  d.require_one_of("device", {id, name});
  id.excludes(name);
  d.timestamp("--end", r.end, "END", "End of event (inclusive, ISO 8601) (required)").required();
  d.text("--event-type-id", r.event_type_id, "EVENT_TYPE_ID", "Associated event type ID", cli::parse_id);
  d.list("-m,--metadata", metadata, "METADATA", "Metadata colon-separated key/value pair");
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  d.timestamp("--start", r.start, "START", "Start of event (ISO 8601) (required)").required();
}

void EventIdArgs::declare(cli::Declare& d) { d.positional("EVENT_ID", event_id, "", cli::parse_id); }

void EventGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("EVENT_ID", event_id, "", cli::parse_id);
}

void EventEditArgs::declare(cli::Declare& d) {
  d.positional("EVENT_ID", event_id, "", cli::parse_id);
  // Both times are taken as text here, while add and list declare theirs with d.timestamp.
  d.text("--start", start, "START", "New start of the event (inclusive, ISO 8601)", cli::parse_non_blank);
  d.text("--end", end, "END", "New end of the event (inclusive, ISO 8601)", cli::parse_non_blank);
  const cli::Arg type = d.text("--event-type-id", event_type_id, "EVENT_TYPE_ID",
                               "Event type ID; the event must conform to the event type's schema", cli::parse_id);
  // A patch has a single event type field, where \"\" removes the type and an ID sets it, so the
  // two options cannot be combined.
  d.plain_flag("--remove-event-type", remove_event_type, "Remove the event's event type").excludes(type);
  const cli::Arg pairs =
      d.list("-m,--metadata", metadata, "METADATA",
             "Metadata colon-separated key/value pair; replaces all of the event's metadata, repeat for more pairs");
  // Clearing and replacing also share one patch field: {} removes all the metadata, and a filled
  // map replaces it.
  d.plain_flag("--clear-metadata", clear_metadata, "Remove all of the event's metadata").excludes(pairs);
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  // Unlike --metadata and --property above, this list refuses values that begin with a hyphen.
  d.list("--remove-property", remove_property, "REMOVE_PROPERTY", "Remove a property assignment; repeat for more keys",
         cli::parse_non_blank)
      .refuses_hyphen_values();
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
  // Without the options, limit and offset keep the defaults set in EventListQuery.
  d.limit(q.limit);
  d.offset(q.offset, "Result offset");
  d.project_id(project_id);
  d.text("--query", q.query, "QUERY", "Property or metadata query");
  // Accepts other names at this point; EventListArgs::run refuses whatever is not metadata or
  // properties.
  d.list("--query-field", query_field, "QUERY_FIELD", "Fields to query by");
  const cli::Arg by = d.sort_by(q.sort_by, "Sort column");
  // An order without a column to sort by is refused.
  d.sort_order(q.sort_order).needs(by);
  d.timestamp("--start", q.start, "START", "Exclude events before this time (ISO 8601)");
  d.timestamp("--updated-after", q.updated_after, "UPDATED_AFTER", "Only events updated after this time (ISO 8601)");
}

}  // namespace events
