// One episode's turn in a dataset download run: what the run knows of every episode, and what it
// carries from one episode to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/outcome.h"
#include "commands/datasets/download/command.h"
#include "commands/datasets/download/earlier_run.h"
#include "commands/datasets/download/manifest_entry.h"
#include "commands/datasets/download/manifest_records.h"

namespace api {
class CancellationToken;
}  // namespace api
namespace datasets {
struct DatasetEpisode;
}  // namespace datasets

namespace datasets::download {

struct EpisodeRun {
  const cli::Context& ctx;
  const DatasetDownloadArgs& args;
  const std::optional<std::vector<std::string>>& topics;
  const std::vector<DatasetEpisode>& episodes;
  const std::string& directory;  // as given; joined as paths join
  const std::string& prefix;
  const EarlierRun& earlier;
  const api::CancellationToken& token;
};

struct RunState {
  std::optional<std::string> stop_reason;  // set, the episodes after are not attempted
  bool cancelled = false;
  std::uint64_t not_attempted = 0;
};

// The episode at `i`: reused from the earlier run, not attempted after a stop, or downloaded;
// its entry goes to `manifest`, which is checkpointed after a download, and its note to ctx.err.
void run_episode(const EpisodeRun& run, std::size_t i, Manifest& manifest, RunState& state);

// The download of `episode` to `path`: what became of it. After a failure to write or a
// cancel, `state` stops the run.
EpisodeOutcome attempt_episode(const EpisodeRun& run, const DatasetEpisode& episode, const std::string& path,
                               const std::string& label, RunState& state);

// Every episode in turn into `manifest`, then the end of the run: the line for the episodes not
// attempted, the manifest written, the summary; the command's outcome.
cli::Outcome run_episodes(const EpisodeRun& run, Manifest& manifest);

}  // namespace datasets::download
