// episodes edit: the checks, the property definitions when needed, then the PATCH.
#include <fmt/core.h>

#include "cli/message.h"
#include "commands/episodes/commands.h"
#include "commands/episodes/edit.h"
#include "commands/episodes/wire.h"
#include "properties/custom_properties.h"

namespace episodes {

// Turns the parsed options into one PATCH of a single episode: option faults are refused before
// the client is used, property values are then built through the client, and the reply supplies
// the confirmed version.
cli::Outcome EpisodeEditArgs::run(const cli::Context& ctx) const { return edit::edit_episode(ctx, *this); }

namespace edit {

cli::Outcome edit_episode(const cli::Context& ctx, const EpisodeEditArgs& args) {
  auto patch = episode_patch(args);
  if (!patch) return cli::refusal(patch.error());
  auto properties = custom_properties::properties(ctx.client(), "episode", args.property);
  if (!properties) {
    return cli::failure_line("Failed to edit episode: {}", properties.error());
  }
  // This assignment replaces the whole property set, so the removals must come after it. With
  // a:1.5 set and b removed, the patch holds "a":1.5 and "b":null.
  patch->properties = std::move(properties).value();
  custom_properties::remove_properties(patch->properties, args.remove_property);

  auto edited = ctx.client().patch<Episode>(episode_endpoint(args.episode_id), api::Query{}, *patch);
  if (!edited) {
    return cli::Outcome::failure(edit_failure(edited.error(), args.episode_id, args.applies_to_version.has_value()));
  }
  return cli::confirmation("Episode updated: {} (version {})", edited->id, edited->version);
}

}  // namespace edit
}  // namespace episodes
