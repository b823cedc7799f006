#include "commands/event_types/commands.h"

#include <fmt/core.h>

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/event_types/records.h"
#include "records/records.h"

namespace event_types {
namespace {

constexpr std::string_view kResource = "event type";

}  // namespace

void EventTypeAddArgs::declare(cli::Declare& d) {
  // Unlike the events options, none of these takes a word beginning with "-" as its value.
  d.text("--color", request.color_name, "COLOR", "Color name, such as red", cli::parse_non_blank)
      .refuses_hyphen_values();
  d.list<cli::parse_event_type_custom_property>(
       "--custom-property", custom_property, "ID[:required]",
       "Custom property ID to attach, with a :required suffix if events must set it; repeat in "
       "display order")
      .refuses_hyphen_values();
  d.text("--name", request.name, "NAME", "Event type name, unique within your organization", cli::parse_non_blank)
      .required()
      .refuses_hyphen_values();
}

cli::Outcome EventTypeAddArgs::run(const cli::Context& ctx) const {
  CreateEventTypeRequest body = request;
  body.custom_properties = custom_properties(custom_property);
  auto created = ctx.client().post<EventTypeIdResponse>("/v1/event-types", body);
  if (!created) return cli::failure("Failed to create event type", created.error());
  // The id is the server's: keep it from steering the terminal.
  return cli::confirmation("Event type created: {}", created->id);
}

void EventTypeIdArgs::declare(cli::Declare& d) { d.positional("EVENT_TYPE_ID", event_type_id, "", cli::parse_id); }

cli::Outcome EventTypeIdArgs::run(const cli::Context& ctx) const {
  auto deleted = ctx.client().delete_(event_type_endpoint(event_type_id));
  if (!deleted) {
    return cli::failure_for(kResource, event_type_id, "Failed to delete event type", deleted.error());
  }
  return cli::confirmation("Event type deleted: {}", event_type_id);
}

void EventTypeEditArgs::declare(cli::Declare& d) {
  d.positional("EVENT_TYPE_ID", event_type_id, "", cli::parse_id);
  const cli::Arg clear = d.plain_flag("--clear-custom-properties", clear_custom_properties,
                                      "Remove every custom property from the event type");
  d.text("--color", request.color_name, "COLOR", "New color name, such as red", cli::parse_non_blank)
      .refuses_hyphen_values();
  d.list<cli::parse_event_type_custom_property>(
       "--custom-property", custom_property, "ID[:required]",
       "Custom property ID, with a :required suffix if events must set it; replaces the existing "
       "list, so repeat for each property in display order")
      .excludes(clear)
      .refuses_hyphen_values();
  d.text("--name", request.name, "NAME", "New name, unique within your organization", cli::parse_non_blank)
      .refuses_hyphen_values();
}

cli::Outcome EventTypeEditArgs::run(const cli::Context& ctx) const {
  EditEventTypeRequest body = request;
  if (clear_custom_properties) {
    body.custom_properties.emplace();
  } else if (!custom_property.empty()) {
    body.custom_properties = custom_properties(custom_property);
  }
  if (body.empty()) return cli::nothing_to_update();
  auto edited = ctx.client().patch<EventTypeIdResponse>(event_type_endpoint(event_type_id), api::Query{}, body);
  if (!edited) {
    return cli::failure_for(kResource, event_type_id, "Failed to edit event type", edited.error());
  }
  return cli::confirmation("Event type updated: {}", event_type_id);
}

void EventTypeGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("EVENT_TYPE_ID", event_type_id, "", cli::parse_id);
}

cli::Outcome EventTypeGetArgs::run(const cli::Context& ctx) const {
  auto found = ctx.client().get<EventType>(event_type_endpoint(event_type_id));
  if (!found) return cli::failure_for(kResource, event_type_id, "Failed to get event type", found.error());
  std::vector<EventType> types{std::move(found).value()};
  const auto lookup = resolve_custom_property_keys(ctx.client(), types, format.format);
  return with_lookup_warning(records::format_record(types.front(), format.format), lookup);
}

void EventTypeListArgs::declare(cli::Declare& d) { d.format(format); }

cli::Outcome EventTypeListArgs::run(const cli::Context& ctx) const {
  auto found = ctx.client().get<std::vector<EventType>>("/v1/event-types");
  if (!found) return cli::failure("Failed to list event types", found.error());
  const auto lookup = resolve_custom_property_keys(ctx.client(), *found, format.format);
  return with_lookup_warning(records::format_output(*found, format.format), lookup);
}

}  // namespace event_types
