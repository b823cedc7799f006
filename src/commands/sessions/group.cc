// The `sessions` command group as the kit builds it from its subcommand types.
#include "commands/sessions/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_sessions_group() {
  using namespace sessions;
  return cli::group<SessionAddArgs, SessionDeleteArgs, SessionEditArgs, SessionGetArgs, SessionListArgs,
                    SessionRecordingsCommand>();
}
