// What an earlier run left in a download directory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/datasets/download/manifest_records.h"

namespace qv {
class FileSystem;
}  // namespace qv
namespace datasets {
struct DatasetEpisode;
}  // namespace datasets

namespace datasets::download {

// The earlier run's entries that may be reused, by episode file name.
using EarlierRun = std::unordered_map<std::string, ManifestEpisode>;

// The entries of `manifest.json` in `directory` that this run may reuse: none unless the earlier
// manifest describes the same dataset id, version number, topics, attachments choice and episode
// count. Never fails: an unreadable manifest (not a regular file, or over 256 MiB) is none.
EarlierRun previously_downloaded(qv::FileSystem& fs, const std::string& directory, const Manifest& run);

// The earlier run's file of `episode`, named `file_name` and found at `path`: its size when it is
// the same episode at the same version and size, and whether it is complete enough to reuse.
struct EarlierFile {
  std::optional<std::uint64_t> size;
  bool reuse = false;
};
EarlierFile earlier_file_of(qv::FileSystem& fs, const EarlierRun& earlier, const std::string& file_name,
                            const DatasetEpisode& episode, const std::string& path);

// Adds the earlier run's entries for `remaining`, the episodes after the manifest's, with the
// file under `prefix` and this listing's properties (checkpoint.cc).
void append_earlier_ahead(Manifest& manifest, std::span<const DatasetEpisode> remaining, const EarlierRun& earlier,
                          std::string_view prefix);

}  // namespace datasets::download
