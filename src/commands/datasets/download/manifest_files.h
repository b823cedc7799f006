// The manifest in a download directory: the checkpoints and the final write of this run's.
#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "commands/datasets/download/earlier_run.h"
#include "commands/datasets/download/manifest_records.h"

namespace qv {
class FileSystem;
}  // namespace qv
namespace datasets {
struct DatasetEpisode;
}  // namespace datasets

namespace datasets::download {

// Writes the manifest while the run goes on: this run's entries, then the earlier run's entries
// for the episodes still ahead, so an interrupted run leaves nothing complete unrecorded.
qv::Result<void, std::error_code> checkpoint(qv::FileSystem& fs, const std::filesystem::path& directory,
                                             Manifest& manifest, std::span<const DatasetEpisode> remaining,
                                             const EarlierRun& earlier, std::string_view prefix,
                                             std::chrono::system_clock::time_point now);

// Sets `generatedAt` from `now` and replaces `manifest.json` in `directory`: the bytes go to a
// new file under an unpredictable name beside it (created exclusively, so a planted link is
// never followed), which is renamed into place; the file is removed when a step fails.
qv::Result<void, std::error_code> write_manifest(qv::FileSystem& fs, const std::filesystem::path& directory,
                                                 Manifest& manifest, std::chrono::system_clock::time_point now);

}  // namespace datasets::download
