// The staged, resumable export download: each attempt streams into a partial file of its own
// inside a private staging directory beside the destination; a partial cut off mid-stream is
// read for the largest log time received (a bag partial is rewritten into a valid file) and the
// export is asked for again from that time on; at the end the partials are merged into one file,
// which replaces the destination in one atomic rename. The destination is never touched before that.
// The reading and merging of partials is in export/partials.h.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "api/error.h"
#include "base/result.h"

namespace api {
class CancellationToken;
class QuorvaneClient;
struct OffsetDateTime;
struct StreamRequest;
}  // namespace api
namespace cli {
class ProgressLine;
}  // namespace cli
namespace qv {
class FileSystem;
}  // namespace qv
namespace records {
struct DateTime;
}  // namespace records

namespace export_ {

using ExportProgress = cli::ProgressLine;

// A parsed time as the stream request carries it, with its own offset.
api::OffsetDateTime offset_date_time(const records::DateTime& t);

// ".quorvane-export-{pid}-{i}" (i from 0 to 99) in the destination's directory, mode 0700.
qv::Result<std::filesystem::path, api::ApiError> create_export_staging(const std::filesystem::path& destination,
                                                                       qv::FileSystem& fs);
// "the download stopped making progress; the destination was not changed"
api::ApiError incomplete_download();

// Removes a staging directory when it goes out of scope, however its scope ends.
class StagingGuard {
 public:
  StagingGuard(std::filesystem::path dir, qv::FileSystem& files) : dir_(std::move(dir)), files_(files) {}
  ~StagingGuard();
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;

 private:
  std::filesystem::path dir_;
  qv::FileSystem& files_;
};

// Runs `body`; an allocation that fails ("out of memory") or a thread that cannot start comes back
// as the export's failure rather than leaving the command as an exception.
qv::Result<void, api::ApiError> without_exceptions(const std::function<qv::Result<void, api::ApiError>()>& body);

// Downloads `request` (output format "mcap" or "bag1") to `destination` through `files`. Every
// byte received is counted on `progress`, whose line the caller ends. With `trust_end_magic`, a
// first attempt that ended cleanly with the MCAP magic at its end is taken as it is, unread.
// `now` (the context's wall clock) fixes the end of an open-ended export at its first resumption.
qv::Result<void, api::ApiError> resumable_download(api::StreamRequest request, const api::QuorvaneClient& client,
                                                   const std::filesystem::path& destination,
                                                   const api::CancellationToken& cancel, ExportProgress& progress,
                                                   bool trust_end_magic, qv::FileSystem& files,
                                                   const std::function<std::chrono::system_clock::time_point()>& now);

}  // namespace export_
