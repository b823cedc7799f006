// One episode of a dataset download written to its file: its export request, then the attempts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/error.h"
#include "base/result.h"

namespace api {
class CancellationToken;
}  // namespace api
namespace cli {
struct Context;
}  // namespace cli
namespace datasets {
struct DatasetEpisode;
}  // namespace datasets

namespace datasets::download {

// One episode to `path` as MCAP, with or without attachments, through the topic filter: its
// request (a window that is not RFC 3339 is refused before any), then up to three attempts 1 s
// and 2 s apart; gives the size on disk.
qv::Result<std::uint64_t, api::ApiError> download_episode(const cli::Context& ctx, const DatasetEpisode& episode,
                                                          bool include_attachments,
                                                          const std::optional<std::vector<std::string>>& topics,
                                                          const std::filesystem::path& path, const std::string& label,
                                                          const api::CancellationToken& token);

// Errors after which an episode is tried again: a transport failure, 429 and 5xx.
bool is_retryable(const api::ApiError& error);

}  // namespace datasets::download
