// `event-types get` and `delete`.
#include "commands/event_types/commands.h"

#include "cli/message.h"
#include "commands/event_types/custom_property_lookup.h"
#include "commands/event_types/records.h"
#include "records/records.h"

namespace event_types {

cli::Outcome EventTypeIdArgs::run(const cli::Context& ctx) const {
  auto deleted = ctx.client().delete_(event_type_endpoint(event_type_id));
  if (!deleted) {
    return cli::failure_for(kResource, event_type_id, "Failed to delete event type", deleted.error());
  }
  return cli::confirmation("Event type deleted: {}", event_type_id);
}

cli::Outcome EventTypeGetArgs::run(const cli::Context& ctx) const {
  auto found = ctx.client().get<EventType>(event_type_endpoint(event_type_id));
  if (!found) return cli::failure_for(kResource, event_type_id, "Failed to get event type", found.error());
  std::vector<EventType> types{std::move(found).value()};
  const auto lookup = resolve_custom_property_keys(ctx.client(), types, format.format);
  return with_lookup_warning(records::format_record(types.front(), format.format), lookup);
}

}  // namespace event_types
