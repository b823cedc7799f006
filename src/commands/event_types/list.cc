// `event-types list`: every event type, shown with its custom properties' keys.
#include "commands/event_types/commands.h"

#include "commands/event_types/custom_property_lookup.h"
#include "commands/event_types/records.h"
#include "records/records.h"

namespace event_types {

cli::Outcome EventTypeListArgs::run(const cli::Context& ctx) const {
  auto found = ctx.client().get<std::vector<EventType>>("/v1/event-types");
  if (!found) return cli::failure("Failed to list event types", found.error());
  const auto lookup = resolve_custom_property_keys(ctx.client(), *found, format.format);
  return with_lookup_warning(records::format_output(*found, format.format), lookup);
}

}  // namespace event_types
