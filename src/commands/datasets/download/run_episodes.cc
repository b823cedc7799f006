// Every episode of a dataset download run in turn, then the end of the run.
#include "commands/datasets/download/run.h"

#include "cli/context.h"
#include "cli/message.h"
#include "commands/datasets/download/directory.h"
#include "commands/datasets/download/download.h"
#include "commands/datasets/download/manifest_now.h"
#include "commands/datasets/episodes.h"
#include "output.h"

namespace datasets::download {

namespace {

using api::ApiError;

// Runs the episodes in order, with one RunState carried through them, then closes the run. The
// manifest is written before the summary is built, and its entries, not RunState, supply the
// summary's counts. RunState supplies the stop reason, the not-attempted count and the cancelled
// flag.
void write_err(const cli::Context& ctx, std::string_view text) { (void)ctx.err.write_all(text); }

}  // namespace

cli::Outcome run_episodes(const EpisodeRun& run, Manifest& manifest) {
  // 7. The episodes, one after another.
  RunState state;
  for (std::size_t i = 0; i < run.episodes.size(); ++i) run_episode(run, i, manifest, state);

  // 10. The end of the run.
  if (state.stop_reason && state.not_attempted > 0) {
    write_err(run.ctx, not_attempted_line(state.not_attempted, output::escape_terminal_text(*state.stop_reason)));
  }
  // Runs after a stop or a cancel too; if it fails, this failure replaces the summary and the exit
  // code below.
  if (auto saved = write_manifest_now(run.ctx, run.directory, manifest); !saved) {
    return cli::failure_line("Failed to write {}: {}", path_in(run.directory, "manifest.json"),
                             ApiError::io(saved.error()).text());
  }
  SummaryCounts counts;
  counts.total = manifest.episodes.size();
  for (const ManifestEpisode& e : manifest.episodes) {
    if (e.status == Status::Downloaded) ++counts.downloaded;
    if (e.status == Status::Failed) ++counts.failed;
  }
  cli::Outcome out;
  out.stderr_text = summary(counts, run.directory);
  // A cancel takes precedence over failed episodes.
  out.exit_code = state.cancelled ? 130 : counts.failed > 0 ? 1 : 0;
  return out;
}

}  // namespace datasets::download
