// The JSON lines export: the MCAP stream of a download is rendered into JSON lines while it
// arrives, through a short queue of chunks between the download and the MCAP reader, so the
// recording is never held whole in memory or on disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "api/cancel.h"
#include "api/client.h"
#include "api/error.h"
#include "api/stream.h"
#include "base/file_system.h"
#include "base/result.h"
#include "cli/io.h"
#include "export/progress.h"

namespace export_ {

inline constexpr std::size_t kJsonPipeCapacity = 65536;

// The next piece of the download's body, nothing at its end.
using NextChunk = std::function<qv::Result<std::optional<std::string>, api::ApiError>()>;

// Renders the whole MCAP stream into `output`, one line per message, counting every byte the output
// accepts on `progress`. The download runs on a thread of its own, a few chunks ahead of the
// rendering; when the rendering fails, `stop_download` (if given) makes a download waiting for
// bytes give up. A download failure comes back as it is; a reading or rendering failure as
// "JSON conversion error: " and its text. Lines already written stay written; the output is
// neither flushed nor closed.
qv::Result<void, api::ApiError> render_mcap_json_stream(const NextChunk& next_chunk, cli::OutputWriter& output,
                                                        DownloadProgress& progress,
                                                        const std::function<void()>& stop_download = {});
qv::Result<void, api::ApiError> render_mcap_json_stream(api::ResponseStream& stream, cli::OutputWriter& output,
                                                        DownloadProgress& progress,
                                                        const std::function<void()>& stop_download = {});

// Asks the platform for MCAP and renders it into a file in a staging directory beside
// `destination`, which the file replaces only when the whole export rendered; the staging
// directory is removed whatever happened.
qv::Result<void, api::ApiError> staged_json_export(const api::QuorvaneClient& client, const api::StreamRequest& request,
                                                   const std::filesystem::path& destination,
                                                   const api::CancellationToken& token, qv::FileSystem& files);

// Asks the platform for MCAP and writes the JSON lines to standard output as they render.
qv::Result<void, api::ApiError> stream_json_to_stdout(const api::QuorvaneClient& client,
                                                      const api::StreamRequest& request, cli::OutputWriter& out,
                                                      const api::CancellationToken& token, DownloadProgress& progress);

}  // namespace export_
