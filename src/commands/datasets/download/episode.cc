// One episode of a dataset download with retries.
#include "commands/datasets/download/episode.h"

#include <fmt/core.h>

#include "api/clock.h"
#include "api/stream.h"
#include "base/file_system.h"
#include "cli/seams.h"
#include "cli/transfer.h"
#include "commands/datasets/download/download.h"
#include "export/download.h"

namespace datasets::download {

using api::ApiError;

namespace {

// Up to three attempts, 1 s and 2 s apart; gives the size on disk.
qv::Result<std::uint64_t, ApiError> write_episode(const cli::Context& ctx, const api::StreamRequest& request,
                                                  const std::filesystem::path& path, const std::string& label,
                                                  const api::CancellationToken& token) {
  qv::FileSystem& fs = ctx.files();
  export_::ExportProgress progress = export_::ExportProgress::on_err(ctx, label);
  for (int attempt = 1;; ++attempt) {
    auto done = export_::resumable_download(request, ctx.client(), path, token, progress,
                                            /*trust_end_magic=*/true, fs, [&ctx] { return cli::now(ctx); });
    if (done) {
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
    if (attempt <= 2 && is_retryable(error)) {
      if (!ctx.sleeper.sleep(std::chrono::seconds(attempt), token)) {
        progress.finish();
        return qv::fail(ApiError::cancelled());
      }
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
      return error.status() == 429 || error.status() >= 500;
    default:
      return false;
  }
}

qv::Result<std::uint64_t, ApiError> download_episode(const cli::Context& ctx, const DatasetEpisode& episode,
                                                     const DatasetDownloadArgs& args,
                                                     const std::optional<std::vector<std::string>>& topics,
                                                     const std::string& path, const std::string& label,
                                                     const api::CancellationToken& token) {
  auto request = episode_request(episode, args, topics);
  if (!request) return qv::fail(std::move(request).error());
  return write_episode(ctx, *request, path, label, token);
}

}  // namespace datasets::download
