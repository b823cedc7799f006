// `event-types edit`: the custom properties replaced or cleared, and the edit request.
#include "commands/event_types/commands.h"

#include "cli/message.h"
#include "cli/refusals.h"

namespace event_types {

cli::Outcome EventTypeEditArgs::run(const cli::Context& ctx) const {
  // run() is const and the list is built from other options, so the edit is assembled on a copy.
  EditEventTypeRequest body = request;
  if (clear_custom_properties) {
    // An engaged but empty list is written as []; an unset one would be omitted and change
    // nothing.
    body.custom_properties.emplace();
  } else if (!custom_property.empty()) {
    body.custom_properties = custom_properties(custom_property);
  }
  // Tested after the list is filled in: --clear-custom-properties alone is an update.
  if (body.empty()) return cli::nothing_to_update();
  auto edited = ctx.client().patch<EventTypeIdResponse>(event_type_endpoint(event_type_id), api::Query{}, body);
  if (!edited) {
    return cli::failure_for(kResource, event_type_id, "Failed to edit event type", edited.error());
  }
  return cli::confirmation("Event type updated: {}", event_type_id);
}

}  // namespace event_types
