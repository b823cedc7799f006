// What an earlier run left in a download directory: the manifest entries this run may reuse, and
// the file of one episode.
#include "commands/datasets/download/earlier_run.h"

#include "commands/datasets/download/directory.h"
#include "commands/datasets/download/manifest.h"
#include "commands/datasets/download/names.h"
#include "commands/datasets/episodes.h"

namespace datasets::download {

EarlierRun previously_downloaded(qv::FileSystem& fs, const std::string& directory, const Manifest& run) {
  EarlierRun map;
  // A manifest that is no regular file (a FIFO, a link to /dev/zero) or is too large to be one
  // this program wrote is unreadable, which counts as none.
  constexpr std::size_t kMaxManifestBytes = 256 << 20;
  auto bytes = read_in(fs, directory, "manifest.json", kMaxManifestBytes);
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

EarlierFile earlier_file_of(qv::FileSystem& fs, const EarlierRun& earlier, const std::string& file_name,
                            const DatasetEpisode& episode, const std::string& path) {
  EarlierFile out;
  auto found = earlier.find(file_name);
  if (found == earlier.end()) return out;
  // An earlier file counts only for the same episode at the same version and size.
  const ManifestEpisode& e = found->second;
  if (e.id != episode.episode.id || !e.version || *e.version != episode.episode.version) return out;
  const std::optional<std::uint64_t> size = size_on_disk(fs, path);
  if (size && e.byte_size && *e.byte_size == *size) {
    out.size = *e.byte_size;
    out.reuse = e.status == Status::Downloaded && !e.episode_has_missing_recordings.value_or(false);
  }
  return out;
}

}  // namespace datasets::download
