// `event-types add`: the attached custom properties and the create request.
#include "commands/event_types/commands.h"

#include "cli/message.h"

namespace event_types {

cli::Outcome EventTypeAddArgs::run(const cli::Context& ctx) const {
  CreateEventTypeRequest body = request;
  body.custom_properties = custom_properties(custom_property);
  auto created = ctx.client().post<EventTypeIdResponse>("/v1/event-types", body);
  if (!created) return cli::failure("Failed to create event type", created.error());
  // The id is the server's: keep it from steering the terminal.
  return cli::confirmation("Event type created: {}", created->id);
}

}  // namespace event_types
