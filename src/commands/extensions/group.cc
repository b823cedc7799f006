// The `extensions` command group as the kit builds it from its subcommand types.
#include "commands/extensions/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_extensions_group() {
  using namespace extensions;
  return cli::group<ExtensionGetArgs, ExtensionListArgs, ExtensionPublishArgs, ExtensionUnpublishArgs>();
}
