// The `event-types` command group as the kit builds it from its subcommand types.
#include "commands/event_types/commands.h"
#include "commands/event_types/records.h"

std::unique_ptr<cli::CommandGroup> cli::make_event_types_group() {
  using namespace event_types;
  return cli::group<EventTypeAddArgs, EventTypeIdArgs, EventTypeEditArgs, EventTypeGetArgs, EventTypeListArgs>();
}
