// The `pending-imports` command group as the kit builds it from its subcommand types.
#include "commands/pending_imports/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_pending_imports_group() {
  return cli::group<pending_imports::PendingImportListArgs>();
}

std::unique_ptr<cli::CommandGroup> cli::make_import_errors_group() {
  return cli::group<pending_imports::ImportErrorListArgs>();
}
