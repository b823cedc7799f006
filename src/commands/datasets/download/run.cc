// One episode's turn in a dataset download run.
#include "commands/datasets/download/run.h"

#include <span>

#include <fmt/core.h>

#include "api/error.h"
#include "cli/context.h"
#include "commands/datasets/download/directory.h"
#include "commands/datasets/download/manifest_now.h"
#include "commands/datasets/download/names.h"
#include "commands/datasets/episodes.h"
#include "output.h"

namespace datasets::download {

using api::ApiError;

// Takes one episode through a fixed sequence: look up what an earlier run left, decide its
// outcome, append its manifest entry, then save a checkpoint and report. `state` links the calls:
// a stop reason set here or in attempt_episode keeps later episodes from being downloaded. Calls
// must come in index order, since a checkpoint treats everything after `i` as still to come.
void run_episode(const EpisodeRun& run, std::size_t i, Manifest& manifest, RunState& state) {
  const cli::Context& ctx = run.ctx;
  const std::vector<DatasetEpisode>& episodes = run.episodes;
  const std::size_t n = episodes.size();
  const std::string& directory = run.directory;
  const std::string& prefix = run.prefix;
  const EarlierRun& earlier = run.earlier;
  const DatasetEpisode& episode = episodes[i];
  // The label counts from one and the file name from zero: the first episode is "Episode 1 of n"
  // in "episode_0000_...".
  const std::string label = fmt::format("Episode {} of {}", i + 1, n);
  const std::string file_name = episode_file_name(i, episode.episode.id);
  const std::string path = path_in(directory, file_name);
  std::string file_value = fmt::format("{}/{}", prefix, file_name);

  const EarlierFile earlier_file = earlier_file_of(ctx.files(), earlier, file_name, episode, path);
  const std::optional<std::uint64_t>& kept = earlier_file.size;
  const bool reuse = earlier_file.reuse;

  EpisodeOutcome outcome;
  // Tested before the stop reason, so a reusable file still counts after the run has stopped.
  // Reuse must imply a known size, because `kept` is dereferenced unchecked.
  if (reuse) {
    outcome = {EpisodeOutcome::Kind::AlreadyDownloaded, *kept, {}};
  } else if (state.stop_reason) {
    outcome = {EpisodeOutcome::Kind::NotAttempted, 0, *state.stop_reason};
  } else {
    outcome = attempt_episode(run, episode, path, label, state);
  }

  const bool keep = kept.has_value() && (outcome.kind == EpisodeOutcome::Kind::Failed ||
                                         outcome.kind == EpisodeOutcome::Kind::NotAttempted);
  EntryAndNote entry = manifest_entry(i, episode, outcome, keep, kept.value_or(0), std::move(file_value));
  append_entry(manifest, std::move(entry.entry));

  if (outcome.kind == EpisodeOutcome::Kind::Downloaded && !state.stop_reason) {
    // The entry for `i` is already in the manifest, so the rest starts one later; for the last
    // episode the span is empty.
    const auto remaining = std::span<const DatasetEpisode>(episodes).subspan(i + 1);
    auto saved = checkpoint_now(ctx, directory, manifest, remaining, earlier, prefix);
    if (!saved) {
      state.stop_reason = "the manifest could not be written: " + ApiError::io(saved.error()).text();
    }
  }
  // These are only counted, because run_episodes reports them together in one line.
  if (outcome.kind == EpisodeOutcome::Kind::NotAttempted && !keep) {
    ++state.not_attempted;
  } else if (entry.note) {
    // The manifest keeps the reason as it came; the terminal gets it made safe.
    (void)ctx.err.write_all(fmt::format("{}: {}\n", label, output::escape_terminal_text(*entry.note)));
  }
}

}  // namespace datasets::download
