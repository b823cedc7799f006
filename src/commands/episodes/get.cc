// episodes get: one episode, at its latest or a given version.
#include "commands/episodes/commands.h"
#include "commands/episodes/wire.h"
#include "records/records.h"

namespace episodes {

// Reads one episode with a single GET and prints it as a record, with the version and the optional
// parts to include carried in the query; a failed read is reported with the episode's ID.
void EpisodeGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("EPISODE_ID", episode_id, "");
  d.flag("--include-recordings", include_recordings, "INCLUDE_RECORDINGS",
         "Include the member recordings of the episode")
      .shows_default("false");
  d.flag("--include-properties", include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)")
      .shows_default("false");
  d.i32("--version", version, "VERSION", "Episode version to read (default: latest)", 1).refuses_hyphen_values();
}

cli::Outcome EpisodeGetArgs::run(const cli::Context& ctx) const {
  EpisodeGetQuery query;
  query.version = version;
  // The middle argument stands for the creation context, which this command has no option for.
  // EpisodeListArgs passes its own flag in that place, so the order matters.
  query.include = episode_include(include_recordings, false, include_properties);
  auto episode = ctx.client().get<Episode>(episode_endpoint(episode_id), query);
  if (!episode) {
    return cli::failure_for("episode", episode_id, "Failed to get episode", episode.error());
  }
  return records::format_record(*episode, format.format);
}

}  // namespace episodes
