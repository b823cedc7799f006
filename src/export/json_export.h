// The JSON lines export: the MCAP stream of a download is rendered into JSON lines while it
// arrives, through an in-memory pipe of 64 KiB between the download and the MCAP reader, so the
// recording is never held whole in memory or on disk.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "api/error.h"
#include "api/stream.h"
#include "base/result.h"
#include "cli/io.h"

namespace export_ {

inline constexpr std::size_t kJsonPipeCapacity = 65536;

// The next piece of the download's body, nothing at its end.
using NextChunk = std::function<qv::Result<std::optional<std::string>, api::ApiError>()>;

// Renders the whole MCAP stream into `output`, one line per message. A download failure comes back
// as it is; a reading or rendering failure as "JSON conversion error: " and its text. Lines already
// written stay written; the output is neither flushed nor closed.
qv::Result<void, api::ApiError> render_mcap_json_stream(const NextChunk& next_chunk, cli::OutputWriter& output);
qv::Result<void, api::ApiError> render_mcap_json_stream(api::ResponseStream& stream, cli::OutputWriter& output);

}  // namespace export_
