// `events edit`: the typed properties and the patch request.
#include "commands/events/commands.h"

#include <utility>

#include "cli/message.h"

namespace events {

// Builds the patch first, so local refusals cost no request, then types the --property values,
// adds the removals and sends the PATCH. The confirmation uses the id from the reply.
cli::Outcome EventEditArgs::run(const cli::Context& ctx) const {
  auto patch = event_patch(*this);
  if (!patch) return cli::refusal(patch.error());
  auto typed = custom_properties::properties(ctx.client(), "event", property);
  if (!typed) return property_failure("Failed to edit event", typed.error());
  patch->properties = std::move(typed).value();
  // Must follow the assignment above, which replaces the whole properties value and would drop the
  // nulls.
  custom_properties::remove_properties(patch->properties, remove_property);
  auto edited = ctx.client().patch<Event>(event_endpoint(event_id), api::Query{}, *patch);
  if (!edited) return cli::failure_for("event", event_id, "Failed to edit event", edited.error());
  return cli::confirmation("Event updated: {}", edited->id);
}

}  // namespace events
