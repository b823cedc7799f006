// One episode of a dataset download written to its file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/error.h"
#include "base/result.h"
#include "commands/datasets/download/command.h"

namespace api {
class CancellationToken;
}  // namespace api
namespace datasets {
struct DatasetEpisode;
}  // namespace datasets

namespace datasets::download {

// One episode to `path`: its request, then up to three attempts 1 s and 2 s apart; gives the
// size on disk.
qv::Result<std::uint64_t, api::ApiError> download_episode(const cli::Context& ctx, const DatasetEpisode& episode,
                                                          const DatasetDownloadArgs& args,
                                                          const std::optional<std::vector<std::string>>& topics,
                                                          const std::string& path, const std::string& label,
                                                          const api::CancellationToken& token);

}  // namespace datasets::download
