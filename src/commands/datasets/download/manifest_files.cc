// The manifest in a download directory: the checkpoints and the final write of this run's.
#include "commands/datasets/download/manifest_files.h"

#include <fmt/core.h>

#include "base/file_system.h"
#include "commands/datasets/download/generated_at.h"
#include "commands/datasets/download/manifest.h"
#include "commands/datasets/download/unpredictable.h"

namespace datasets::download {

qv::Result<void, std::error_code> checkpoint(qv::FileSystem& fs, const std::filesystem::path& directory,
                                             Manifest& manifest, std::span<const DatasetEpisode> remaining,
                                             const EarlierRun& earlier, std::string_view prefix,
                                             std::chrono::system_clock::time_point now) {
  const std::size_t n = manifest.episodes.size();
  if (!earlier.empty()) append_earlier_ahead(manifest, remaining, earlier, prefix);
  auto written = write_manifest(fs, directory, manifest, now);
  // Back to this run's entries (the list only shrinks here).
  manifest.episodes.erase(manifest.episodes.begin() + static_cast<std::ptrdiff_t>(n), manifest.episodes.end());
  return written;
}

qv::Result<void, std::error_code> write_manifest(qv::FileSystem& fs, const std::filesystem::path& directory,
                                                 Manifest& manifest, std::chrono::system_clock::time_point now) {
  manifest.generated_at = generated_at_text(now);
  const std::string text = manifest_text(manifest);
  std::unique_ptr<qv::File> file;
  std::filesystem::path temporary;
  // A name taken by someone else (or a planted link) is never opened: try another.
  for (int attempt = 0;; ++attempt) {
    temporary = directory / fmt::format(".manifest.json.{}.{}.tmp", fs.process_id(), unpredictable_hex());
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
