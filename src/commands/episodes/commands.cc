#include "commands/episodes/commands.h"

namespace cli {

std::unique_ptr<CommandGroup> make_episodes_group() {
  using namespace episodes;
  return group<EpisodeAddArgs, EpisodeIdArgs, EpisodeEditArgs, EpisodeBulkEditArgs, EpisodeGetArgs, EpisodeListArgs,
               EpisodeVersionsCommand>();
}

}  // namespace cli
