// `events add`: the typed properties and the create request.
#include "commands/events/commands.h"

#include <utility>

#include "cli/message.h"

namespace events {

cli::Outcome EventAddArgs::run(const cli::Context& ctx) const {
  auto request = create_event_request(*this, cli::project_or_default(project_id, ctx));
  if (!request) return cli::refusal(request.error());
  auto typed = custom_properties::properties(ctx.client(), "event", property);
  if (!typed) return property_failure("Failed to add event", typed.error());
  request->properties = std::move(typed).value();
  auto created = ctx.client().post<CreateEventResponse>("/v1/events", *request);
  if (!created) return cli::failure("Failed to add event", created.error());
  // The id is the server's: keep it from steering the terminal.
  return cli::confirmation("Created event: {}", created->id);
}

}  // namespace events
