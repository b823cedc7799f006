// One episode of a dataset download: its export request, and its attempts.
#include "commands/datasets/download/episode.h"

#include <fmt/core.h>

#include "api/clock.h"
#include "api/stream.h"
#include "base/file_system.h"
#include "cli/seams.h"
#include "cli/transfer.h"
#include "commands/datasets/episodes.h"
#include "export/download.h"
#include "records/timestamp.h"

namespace datasets::download {

using api::ApiError;

namespace {

// An episode's RFC 3339 time as the request carries it; other text is refused in plain words.
qv::Result<api::OffsetDateTime, ApiError> episode_time(const std::string& text) {
  auto t = records::parse_rfc3339(text);
  if (!t) return qv::fail(ApiError::other(fmt::format("Invalid episode time {}: {}", text, t.error())));
  return export_::offset_date_time(*t);
}

// The export stream request of one episode: its id, version and window, MCAP, the attachments
// choice and the topic filter.
qv::Result<api::StreamRequest, ApiError> episode_request(const DatasetEpisode& episode, bool include_attachments,
                                                         const std::optional<std::vector<std::string>>& topics) {
  api::StreamRequest r;
  r.episode_id = episode.episode.id;
  r.episode_version = episode.episode.version;
  // The start is parsed before the end, so when both are malformed the error names the start.
  auto start = episode_time(episode.episode.start_time);
  if (!start) return qv::fail(std::move(start).error());
  auto end = episode_time(episode.episode.end_time);
  if (!end) return qv::fail(std::move(end).error());
  r.start = *start;
  r.end = *end;
  r.output_format = "mcap";
  r.include_attachments = include_attachments;
  // An absent filter leaves the request's topics at their default. A filter that is present but
  // empty is still assigned.
  if (topics) r.topics = *topics;
  return r;
}

// Up to three attempts, 1 s and 2 s apart; gives the size on disk.
qv::Result<std::uint64_t, ApiError> write_episode(const cli::Context& ctx, const api::StreamRequest& request,
                                                  const std::filesystem::path& path, const std::string& label,
                                                  const api::CancellationToken& token) {
  qv::FileSystem& fs = ctx.files();
  // One progress display serves all the attempts, so each return below calls finish() first.
  export_::ExportProgress progress = export_::ExportProgress::on_err(ctx, label);
  // The loop has no bound of its own. It ends through a return, and the attempt test below is what
  // limits it to three rounds.
  for (int attempt = 1;; ++attempt) {
    auto done = export_::resumable_download(request, ctx.client(), path, token, progress,
                                            /*trust_end_magic=*/true, fs, cli::wall_clock(ctx));
    if (done) {
      // The size comes from the file itself, since a successful result is only tested here. If
      // stat fails, the episode fails with an I/O error and is not tried again, although the
      // download succeeded.
      auto st = fs.stat(path);
      if (!st) {
        progress.finish();
        return qv::fail(ApiError::io(st.error()));
      }
      progress.set_bytes(st->size);
      progress.finish();
      return st->size;
    }
    ApiError error = std::move(done).error();
    // The attempt number is also the wait in seconds: a failure of attempt 1 waits 1 s, one of
    // attempt 2 waits 2 s, and one of attempt 3 returns its error. An error that is not retryable
    // returns at once.
    if (attempt <= 2 && is_retryable(error)) {
      // A sleep that reports false ends the episode as cancelled, and the download's own error is
      // dropped.
      if (!ctx.sleeper.sleep(std::chrono::seconds(attempt), token)) {
        progress.finish();
        return qv::fail(ApiError::cancelled());
      }
      // The count goes back to zero so that the next attempt does not start from the failed one's
      // bytes.
      progress.set_bytes(0);
      continue;
    }
    progress.finish();
    return qv::fail(std::move(error));
  }
}

}  // namespace

bool is_retryable(const ApiError& error) {
  switch (error.kind()) {
    case ApiError::Kind::RequestError:
      return true;
    case ApiError::Kind::UnexpectedStatus:
      // There is no upper bound on the status: 429, 500 and 503 give true, 404 gives false.
      return error.status() == 429 || error.status() >= 500;
    default:
      return false;
  }
}

qv::Result<std::uint64_t, ApiError> download_episode(const cli::Context& ctx, const DatasetEpisode& episode,
                                                     bool include_attachments,
                                                     const std::optional<std::vector<std::string>>& topics,
                                                     const std::filesystem::path& path, const std::string& label,
                                                     const api::CancellationToken& token) {
  auto request = episode_request(episode, include_attachments, topics);
  // The request is built once and shared by all attempts, so a bad time returns before any
  // progress is shown.
  if (!request) return qv::fail(std::move(request).error());
  return write_episode(ctx, *request, path, label, token);
}

}  // namespace datasets::download
