// The `layouts` command group as the kit builds it from its subcommand types.
#include "commands/layouts/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_layouts_group() {
  using namespace layouts;
  return cli::group<LayoutAddArgs, LayoutDeleteArgs, LayoutEditArgs, LayoutGetArgs, LayoutListArgs,
                    LayoutRestoreArgs>();
}
