// The `recordings` command group as the kit builds it from its subcommand types.
#include "commands/recordings/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_recordings_group() {
  using namespace recordings;
  return cli::group<RecordingDeleteArgs, RecordingGetArgs, RecordingListArgs, RecordingTransferArgs>();
}
