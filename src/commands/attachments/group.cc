// The `attachments` command group as the kit builds it from its subcommand types.
#include "commands/attachments/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_attachments_group() {
  using namespace attachments;
  return cli::group<AttachmentDownloadArgs, AttachmentGetArgs, AttachmentListArgs>();
}
