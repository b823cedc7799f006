// The manifest of a run written while the run goes on, with what an earlier run left ahead.
#include "commands/datasets/download/manifest_files.h"

#include <fmt/core.h>

#include "commands/datasets/download/names.h"
#include "commands/datasets/episodes.h"

namespace datasets::download {

qv::Result<void, std::error_code> checkpoint(qv::FileSystem& fs, const std::filesystem::path& directory,
                                             Manifest& manifest, std::span<const DatasetEpisode> remaining,
                                             const EarlierRun& earlier, std::string_view prefix,
                                             std::chrono::system_clock::time_point now) {
  const std::size_t n = manifest.episodes.size();
  if (!earlier.empty()) {
    for (std::size_t k = 0; k < remaining.size(); ++k) {
      const episodes::Episode& ep = remaining[k].episode;
      const std::string name = episode_file_name(n + k, ep.id);
      auto found = earlier.find(name);
      if (found == earlier.end()) continue;
      ManifestEpisode copy = found->second;
      copy.file = fmt::format("{}/{}", prefix, name);
      copy.properties = ep.properties;
      manifest.episodes.push_back(std::move(copy));
    }
  }
  auto written = write_manifest(fs, directory, manifest, now);
  manifest.episodes.resize(n);
  return written;
}

}  // namespace datasets::download
