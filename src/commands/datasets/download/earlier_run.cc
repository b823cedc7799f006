// What an earlier run left in a download directory: the manifest entries this run may reuse.
#include "commands/datasets/download/earlier_run.h"

#include "commands/datasets/download/directory.h"
#include "commands/datasets/download/manifest.h"
#include "commands/datasets/download/names.h"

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

}  // namespace datasets::download
