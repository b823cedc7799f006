// The staged, resumable export download: each attempt streams into a partial file of its own
// inside a private staging directory beside the destination; a partial cut off mid-stream is
// read for the largest log time received (a bag partial is rewritten into a valid file) and the
// export is asked for again from that time on; at the end the partials are merged into one file,
// which replaces the destination in one atomic rename. The destination is never touched before that.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "api/cancel.h"
#include "api/client.h"
#include "api/error.h"
#include "api/stream.h"
#include "base/file_system.h"
#include "base/result.h"
#include "export/progress.h"
#include "export/sinks.h"
#include "format/error.h"
#include "format/mcap_writer.h"
#include "records/timestamp.h"

namespace export_ {

// A parsed time as the stream request carries it, with its own offset.
api::OffsetDateTime offset_date_time(const records::DateTime& t);

struct PartialExport {
  std::filesystem::path path;
  std::uint64_t last_log_time = 0;  // largest message log time, ns since the epoch; 0: none
  std::uint64_t message_count = 0;
  // Of an MCAP partial, as its reindex met them: the merge copies its chunks as they stand when
  // none of these needs a new id.
  std::optional<McapDefinitions> definitions;
};

struct ExportInfo {
  std::uint64_t last_log_time = 0;
  std::uint64_t message_count = 0;
  std::optional<McapDefinitions> definitions;
};

struct ReindexResult {
  bool complete = false;  // the partial was already a complete file
  ExportInfo info;
};

// The chunk compression of files this program writes for a request: its --compression, lz4 when
// none was asked for, none for the empty text.
format::McapCompression chunk_compression(const std::optional<std::string>& compression_format);

// ".quorvane-export-{pid}-{i}" (i from 0 to 99) in the destination's directory, mode 0700.
qv::Result<std::filesystem::path, api::ApiError> create_export_staging(const std::filesystem::path& destination,
                                                                       qv::FileSystem& fs);
// A new file (never an existing one), mode 0600.
qv::Result<std::unique_ptr<qv::File>, std::error_code> create_export_file(const std::filesystem::path& path,
                                                                          qv::FileSystem& fs);
// True when the file is longer than 15 bytes and ends with the MCAP magic.
qv::Result<bool, std::error_code> ends_with_mcap_magic(const std::filesystem::path& path, qv::FileSystem& fs);

// Reads a partial ("mcap" or "bag1") for its messages and whether it is complete. A bag partial is
// rewritten in place by the bag writer; an MCAP partial stays byte for byte as it arrived (the
// merge reads it up to where it was cut).
qv::Result<ReindexResult, format::Error> reindex_partial(const std::filesystem::path& path,
                                                         const std::string& output_format, bool ended_cleanly,
                                                         qv::FileSystem& fs);
// Joins the partials that hold messages into `output`, MCAP with `compression`, removing each
// once it is merged. An MCAP merge keeps the opening records of the first such partial where they
// lie when it can (its whole chunks before the cutoff among them): that partial becomes `output`.
qv::Result<void, format::Error> merge_partials(const std::vector<PartialExport>& partials,
                                               const std::filesystem::path& output, const std::string& output_format,
                                               format::McapCompression compression, qv::FileSystem& fs);

// "the download stopped making progress; the destination was not changed"
api::ApiError incomplete_download();

// Removes a staging directory when it goes out of scope, however its scope ends.
class StagingGuard {
 public:
  StagingGuard(std::filesystem::path dir, qv::FileSystem& files) : dir_(std::move(dir)), files_(files) {}
  ~StagingGuard() { (void)files_.remove_all(dir_); }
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
