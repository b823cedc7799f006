// episodes add: create an episode from recordings or an event, or learn that it exists.
#include <fmt/core.h>

#include "cli/message.h"
#include "commands/episodes/commands.h"
#include "commands/episodes/wire.h"
#include "properties/custom_properties.h"

namespace episodes {

// Creates an episode with one POST and tells a new one from one that already existed. Checks run
// from the cheapest on: the removed flag, the time window and the project need no request, and the
// properties come last because typing them may load their definitions. The first failure ends the
// run before the POST.
cli::Outcome EpisodeAddArgs::run(const cli::Context& ctx) const { return add_episode(ctx, *this); }

cli::Outcome add_episode(const cli::Context& ctx, const EpisodeAddArgs& args) {
  if (args.metadata) {
    return cli::Outcome::failure("--metadata is no longer supported; set episode custom properties with --property\n");
  }
  auto input = episode_input(args);
  if (!input) return cli::refusal(input.error());
  auto required = cli::required_project(args.project_id, ctx, "creating an episode");
  if (!required) return std::move(required).error();
  // Refers into required, which must stay alive until the last use of project.
  const std::string& project = *required;
  auto properties = custom_properties::properties(ctx.client(), "episode", args.property);
  if (!properties) {
    return cli::failure_line("Failed to create episode: {}", properties.error());
  }
  input->properties = std::move(properties).value();

  auto reply = create_episode(ctx.client(), project, std::move(input).value());
  if (!reply) return cli::failure_for("project", project, "Failed to create episode", reply.error());
  if (reply->episodes.empty()) {
    return cli::Outcome::failure("Failed to create episode: the API returned no episode\n");
  }
  // Just the first returned episode is reported; front() relies on the empty check above.
  const CreatedEpisode& first = reply->episodes.front();
  if (first.created) return cli::confirmation("Episode created: {}", first.id);
  return cli::confirmation("Episode already exists: {}", first.id);
}

}  // namespace episodes
