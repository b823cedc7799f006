// episodes delete.
#include "cli/message.h"
#include "commands/episodes/commands.h"
#include "commands/episodes/wire.h"

namespace episodes {

// Turns one episode id from the command line into a delete call on that episode's endpoint, then
// reports a confirmation, or a failure that names the id.
void EpisodeIdArgs::declare(cli::Declare& d) { d.positional("EPISODE_ID", episode_id, ""); }

cli::Outcome EpisodeIdArgs::run(const cli::Context& ctx) const {
  auto deleted = ctx.client().delete_(episode_endpoint(episode_id));
  if (!deleted) {
    return cli::failure_for("episode", episode_id, "Failed to delete episode", deleted.error());
  }
  return cli::confirmation("Episode deleted: {}", episode_id);
}

}  // namespace episodes
