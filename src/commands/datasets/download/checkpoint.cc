// The earlier run's entries for the episodes still ahead, added to a checkpoint of the manifest.
#include "commands/datasets/download/earlier_run.h"

#include <fmt/core.h>

#include "commands/datasets/download/names.h"
#include "commands/datasets/episodes.h"

namespace datasets::download {

void append_earlier_ahead(Manifest& manifest, std::span<const DatasetEpisode> remaining, const EarlierRun& earlier,
                          std::string_view prefix) {
  const std::size_t n = manifest.episodes.size();
  for (std::size_t k = 0; k < remaining.size(); ++k) {
    const episodes::Episode& ep = remaining[k].episode;
    const std::string name = episode_file_name(n + k, ep.id);
    auto found = earlier.find(name);
    if (found == earlier.end()) continue;
    ManifestEpisode copy = found->second;
    copy.file = fmt::format("{}/{}", prefix, name);
    copy.properties = ep.properties;
    append_entry(manifest, std::move(copy));
  }
}

}  // namespace datasets::download
