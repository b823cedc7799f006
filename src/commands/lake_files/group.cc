// The `lake-files` command group as the kit builds it from its subcommand types.
#include "commands/lake_files/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_lake_files_group() { return cli::group<lake_files::LakeFileListArgs>(); }
