// The `coverage` command group as the kit builds it from its subcommand types.
#include "commands/coverage/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_coverage_group() { return cli::group<coverage::CoverageListArgs>(); }
