// episodes edit: the checks, the property definitions when needed, then the PATCH.
#include <fmt/core.h>

#include "cli/message.h"
#include "commands/episodes/commands.h"
#include "commands/episodes/edit.h"
#include "commands/episodes/wire.h"
#include "properties/custom_properties.h"

namespace episodes {

void EpisodeEditArgs::declare(cli::Declare& d) {
  d.positional("EPISODE_ID", episode_id, "", cli::parse_id);
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  d.list("--remove-property", remove_property, "REMOVE_PROPERTY", "Remove a property assignment; repeat for more keys",
         cli::parse_non_blank)
      .refuses_hyphen_values();
  d.i32("--applies-to-version", applies_to_version, "APPLIES_TO_VERSION", "Require this current episode version", 1)
      .refuses_hyphen_values();
  d.text("--start", start, "START", "New start of the episode window (ISO 8601)", cli::parse_non_blank);
  d.text("--end", end, "END", "New end of the episode window (ISO 8601)", cli::parse_non_blank);
  d.list("--add-recording-id", add_recording_id, "ADD_RECORDING_ID", "Add a recording; repeat for more IDs",
         cli::parse_id)
      .refuses_hyphen_values();
  d.list("--remove-recording-id", remove_recording_id, "REMOVE_RECORDING_ID", "Remove a recording; repeat for more IDs",
         cli::parse_id)
      .refuses_hyphen_values();
}

cli::Outcome EpisodeEditArgs::run(const cli::Context& ctx) const { return edit::edit_episode(ctx, *this); }

namespace edit {

cli::Outcome edit_episode(const cli::Context& ctx, const EpisodeEditArgs& args) {
  auto patch = episode_patch(args);
  if (!patch) return cli::refusal(patch.error());
  auto properties = custom_properties::properties(ctx.client(), "episode", args.property);
  if (!properties) {
    return cli::failure_line("Failed to edit episode: {}", properties.error());
  }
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
