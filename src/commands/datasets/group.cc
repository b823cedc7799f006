// The `datasets` command group as the kit builds it from its subcommand types.
#include "commands/datasets/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_datasets_group() {
  using namespace datasets;
  return cli::group<DatasetAddArgs, DatasetCommitArgs, DatasetDeleteArgs, DatasetDiscardArgs, DatasetDownloadCommand,
                    DatasetEditArgs, DatasetEpisodesCommand, DatasetGetArgs, DatasetListArgs, DatasetVersionsCommand>();
}
