// One episode's download in a dataset download run, and what its failure means for the rest.
#include "commands/datasets/download/run.h"

#include "commands/datasets/download/episode.h"

namespace datasets::download {

namespace {

using api::ApiError;

// Runs one episode's download and sorts the result into an outcome for that episode and, for two
// kinds of error, a stop reason in the shared run state. Other failures leave that state
// untouched, so they count against this episode alone.
constexpr std::string_view kNoStreamable =
    "No Primary Site holds data for any recording in this episode. Import those recordings to "
    "include it.";

// The code is optional, so its presence is tested before it is read; an error of another kind
// never matches, even with the same code.
bool has_code(const ApiError& e, std::string_view code) {
  return (e.kind() == ApiError::Kind::NotFound || e.kind() == ApiError::Kind::Forbidden ||
          e.kind() == ApiError::Kind::ForbiddenWithDetails) &&
         e.code() && *e.code() == code;
}

}  // namespace

EpisodeOutcome attempt_episode(const EpisodeRun& run, const DatasetEpisode& episode, const std::string& path,
                               const std::string& label, RunState& state) {
  qv::Result<std::uint64_t, ApiError> size =
      download_episode(run.ctx, episode, run.args, run.topics, path, label, run.token);
  if (size) return {EpisodeOutcome::Kind::Downloaded, *size, {}};
  const ApiError& error = size.error();
  if (has_code(error, "NoStreamableRecordings")) return {EpisodeOutcome::Kind::Failed, 0, std::string(kNoStreamable)};
  if (error.kind() == ApiError::Kind::Io) {
    // Worded for the episodes that follow; this episode's own outcome carries the plain error
    // text.
    state.stop_reason = "an earlier episode could not be written: " + error.text();
  } else if (error.kind() == ApiError::Kind::Cancelled) {
    state.cancelled = true;
    state.stop_reason = "the download was cancelled";
  }
  return {EpisodeOutcome::Kind::Failed, 0, error.text()};
}

}  // namespace datasets::download
