// The `datasets` command group as the kit builds it from its subcommand types.
#include "commands/datasets/commands.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"

std::unique_ptr<cli::CommandGroup> cli::make_datasets_group() {
  using namespace datasets;
  return cli::group<DatasetAddArgs, DatasetCommitArgs, DatasetDeleteArgs, DatasetDiscardArgs, DatasetDownloadCommand,
                    DatasetEditArgs, DatasetEpisodesCommand, DatasetGetArgs, DatasetListArgs, DatasetVersionsCommand>();
}
