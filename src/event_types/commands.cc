/*
 * Carries out the event type commands: each function sends its request through the client and
 * turns the reply or the error into an Outcome. Get and list put records on stdout, while add,
 * edit and delete leave stdout empty and report in the second text. Errors go through `failed`, or
 * through `failed_on` where the command names one event type.
 */
#include "event_types/commands.h"

#include <fmt/format.h>

#include "event_types/event_types.h"
#include "records/records.h"

namespace event_types {
namespace {

// The error text can carry words from a reply, so it is escaped before it reaches the terminal.
cli::Outcome failed(std::string_view what, const api::ApiError& error) {
  return cli::Outcome::failure(
      fmt::format("{}: {}\n", what, output::escape_terminal_text(error.text())));
}

cli::Outcome failed_on(std::string_view what, const api::ApiError& error, std::string_view id) {
  // This test comes first because a not-found answer about something else must keep its own
  // message.
  if (error.is_not_found_for("event type")) return event_type_not_found(id);
  return failed(what, error);
}

}  // namespace

cli::Outcome event_type_not_found(std::string_view id) {
  return cli::Outcome::failure(fmt::format("Event type not found: {}\n", id));
}

cli::Outcome add_event_type(const api::QuorvaneClient& client, const EventTypeAddArgs& args) {
  // Name and color are passed on as typed, without trimming.
  const CreateEventTypeRequest request{args.name, args.color,
                                       custom_properties(args.custom_property)};
  auto created = client.post<EventTypeIdResponse>("/v1/event-types", request);
  if (!created) return failed("Failed to create event type", created.error());
  return cli::Outcome::success(
      {}, fmt::format("Event type created: {}\n", output::escape_terminal_text(created->id)));
}

cli::Outcome get_event_type(const api::QuorvaneClient& client, const EventTypeGetArgs& args) {
  auto found = client.get<EventType>(event_type_endpoint(args.event_type_id));
  if (!found) return failed_on("Failed to get event type", found.error(), args.event_type_id);
  std::vector<EventType> types{std::move(found).value()};
  // The lookup works on the list in place, so it has to run before the record is formatted. The
  // single type is put in a vector to share the function that `list_event_types` uses.
  const auto lookup = resolve_custom_property_keys(client, types, args.format);
  return with_lookup_warning(records::format_record(types.front(), args.format), lookup);
}

cli::Outcome edit_event_type(const api::QuorvaneClient& client, const EventTypeEditArgs& args) {
  EditEventTypeRequest request;
  if (args.clear_custom_properties) {
    // An engaged but empty list is sent as `[]` and clears the properties; an unset one leaves the
    // key out. The clear flag wins if properties are given as well.
    request.custom_properties.emplace();
  } else if (!args.custom_property.empty()) {
    request.custom_properties = custom_properties(args.custom_property);
  }
  request.name = args.name;
  request.color_name = args.color;
  // Stops before the network call, so an edit without changes sends nothing.
  if (request.empty()) return cli::Outcome::failure("Nothing to update\n");
  auto edited = client.patch<EventTypeIdResponse>(event_type_endpoint(args.event_type_id),
                                                  api::Query{}, request);
  if (!edited) return failed_on("Failed to edit event type", edited.error(), args.event_type_id);
  // Prints the id that was asked for, not the one in the reply, although the reply must still
  // parse.
  return cli::Outcome::success({}, fmt::format("Event type updated: {}\n", args.event_type_id));
}

cli::Outcome delete_event_type(const api::QuorvaneClient& client, const EventTypeIdArgs& args) {
  auto deleted = client.delete_(event_type_endpoint(args.event_type_id));
  if (!deleted) return failed_on("Failed to delete event type", deleted.error(), args.event_type_id);
  return cli::Outcome::success({}, fmt::format("Event type deleted: {}\n", args.event_type_id));
}

cli::Outcome list_event_types(const api::QuorvaneClient& client, const EventTypeListArgs& args) {
  auto found = client.get<std::vector<EventType>>("/v1/event-types");
  if (!found) return failed("Failed to list event types", found.error());
  const auto lookup = resolve_custom_property_keys(client, *found, args.format);
  return with_lookup_warning(records::format_output(*found, args.format), lookup);
}

}  // namespace event_types
