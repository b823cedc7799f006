// The staged, resumable export download: each attempt streams into a partial file of its own
// inside a private staging directory beside the destination; a partial cut off mid-stream is
// read for the largest log time received (a bag partial is rewritten into a valid file) and the
// export is asked for again from that time on; at the end the partials are merged into one file,
// which replaces the destination in one atomic rename. The destination is never touched before that.
// The staging directory is in export/staging.h, the reading and merging of partials in
// export/partials.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/error.h"
#include "base/result.h"
#include "cli/seams.h"
#include "export/progress.h"

namespace api {
class CancellationToken;
class QuorvaneClient;
struct OffsetDateTime;
struct StreamRequest;
}  // namespace api
namespace qv {
class FileSystem;
}  // namespace qv
namespace records {
struct DateTime;
}  // namespace records

namespace export_ {

// A parsed time as the stream request carries it, with its own offset.
api::OffsetDateTime offset_date_time(const records::DateTime& t);
// A typed --start or --end as the stream request carries it: nothing for an absent or empty text;
// a failure reads "failed to parse {label} time: {reason}".
qv::Result<std::optional<api::OffsetDateTime>, std::string> request_time(const std::optional<std::string>& text,
                                                                         std::string_view label);

// "the download stopped making progress; the destination was not changed"
api::ApiError incomplete_download();

// Downloads `request` (output format "mcap" or "bag1") to `destination` through `files`. Every
// byte received is counted on `progress`, whose line the caller ends. With `trust_end_magic`, a
// first attempt that ended cleanly with the MCAP magic at its end is taken as it is, unread.
// `now` (the context's wall clock) fixes the end of an open-ended export at its first resumption.
qv::Result<void, api::ApiError> resumable_download(const api::StreamRequest& request, const api::QuorvaneClient& client,
                                                   const std::string& destination, const api::CancellationToken& cancel,
                                                   ExportProgress& progress, bool trust_end_magic,
                                                   qv::FileSystem& files, const cli::WallClock& now);

}  // namespace export_
