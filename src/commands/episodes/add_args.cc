// episodes add's options, and the episode they describe before its properties are typed.
#include "commands/episodes/commands.h"
#include "commands/episodes/wire.h"
#include "properties/custom_properties.h"

namespace episodes {

// Declares the options for adding an episode and turns their parsed values into an EpisodeInput.
// The parser enforces which options may go together, while episode_input() checks the time window
// later, when the command runs. Its result still lacks the properties, which the caller fills in.
void EpisodeAddArgs::declare(cli::Declare& d) {
  auto end_arg =
      d.timestamp("--end", end, "END",
                  "End of the episode window (ISO 8601); give with --start (default: the end of its recordings)");
  auto event = d.text("--event-id", event_id, "EVENT_ID",
                      "Event whose time range and device's completed recordings form the episode "
                      "(cannot be combined with --start or --end)",
                      cli::parse_id);
  d.project_id(project_id,
               "Project ID (required; defaults to QUORVANE_DEFAULT_PROJECT_ID, then saved "
               "default_project_id; cannot be empty)");
  auto recordings = d.list("--recording-id", recording_id, "RECORDING_ID",
                           "Recording in the episode; repeat to add more (required unless "
                           "--event-id is given)",
                           cli::parse_id);
  auto start_arg =
      d.timestamp("--start", start, "START",
                  "Start of the episode window (ISO 8601); give with --end (default: the start of its recordings)");
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  // Stays declared so that add_episode() can answer with its own message about the replacement.
  d.text("--metadata", metadata, "METADATA",
         "Accepted only to point scripts that still pass the removed flag at `--property`")
      .hidden();
  // This demands a source, and the exclusion of recordings below makes it exactly one.
  d.require_one_of("source", {event, recordings});
  event.excludes(recordings).excludes(start_arg).excludes(end_arg);
}

qv::Result<EpisodeInput, std::string> episode_input(const EpisodeAddArgs& args) {
  // Both times or neither: a lone --start is an error, and with neither given the episode is sent
  // without a window.
  auto window = parse_time_range(args.start, args.end);
  if (!window) return qv::fail(std::move(window).error());
  EpisodeInput input;
  input.event_id = args.event_id;
  input.recordings = args.recording_id;
  input.start_time = std::move(window->first);
  input.end_time = std::move(window->second);
  return input;
}

}  // namespace episodes
