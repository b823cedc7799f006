// The `events` command group as the kit builds it from its subcommand types.
#include "commands/events/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_events_group() {
  using namespace events;
  return cli::group<EventAddArgs, EventIdArgs, EventEditArgs, EventGetArgs, EventListArgs>();
}
