// The manifest in a download directory: what an earlier run left, and the checkpoints and final
// write of this run's.
#include "commands/datasets/download/manifest.h"

#include <random>

#include <fmt/core.h>

#include "commands/datasets/episodes.h"

namespace datasets::download {

EarlierRun previously_downloaded(qv::FileSystem& fs, const std::filesystem::path& directory, const Manifest& run) {
  EarlierRun map;
  // A manifest that is no regular file (a FIFO, a link to /dev/zero) or is too large to be one
  // this program wrote is unreadable, which counts as none.
  constexpr std::size_t kMaxManifestBytes = 256 << 20;
  auto bytes = fs.read_file(directory / "manifest.json", kMaxManifestBytes);
  if (!bytes) return map;
  auto earlier = read_manifest(*bytes);
  if (!earlier) return map;
  const Manifest& e = *earlier;
  if (e.dataset.id != run.dataset.id || e.version.version_number != run.version.version_number ||
      e.selection.topics != run.selection.topics ||
      e.selection.include_attachments != run.selection.include_attachments ||
      e.selection.episode_count != run.selection.episode_count) {
    return map;
  }
  for (const ManifestEpisode& entry : e.episodes) {
    if (!entry.file || !entry.byte_size) continue;
    map.insert_or_assign(episode_file_name(entry.index, entry.id), entry);
  }
  return map;
}

qv::Result<void, std::error_code> checkpoint(qv::FileSystem& fs, const std::filesystem::path& directory,
                                             Manifest& manifest, const std::vector<DatasetEpisode>& remaining,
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

qv::Result<void, std::error_code> write_manifest(qv::FileSystem& fs, const std::filesystem::path& directory,
                                                 Manifest& manifest, std::chrono::system_clock::time_point now) {
  manifest.generated_at = generated_at_text(now);
  const std::string text = manifest_text(manifest);
  std::random_device entropy;
  std::unique_ptr<qv::File> file;
  std::filesystem::path temporary;
  // A name taken by someone else (or a planted link) is never opened: try another.
  for (int attempt = 0;; ++attempt) {
    temporary = directory / fmt::format(".manifest.json.{}.{:08x}{:08x}.tmp", fs.process_id(), entropy(), entropy());
    auto created = fs.create_new(temporary, 0666);
    if (created) {
      file = std::move(created).value();
      break;
    }
    if (created.error() != std::errc::file_exists || attempt == 8) return qv::fail(created.error());
  }
  auto written = file->write(text);
  auto closed = file->close();
  if (written && !closed) written = qv::fail(closed.error());
  if (written) written = fs.rename(temporary, directory / "manifest.json");
  if (!written) (void)fs.remove(temporary);
  return written;
}

}  // namespace datasets::download
