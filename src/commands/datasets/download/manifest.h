// The `manifest.json` of a dataset download directory and the names of its files: what a run
// wrote, read again by the next run so that complete episodes are not fetched twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/file_system.h"
#include "base/result.h"
#include "commands/datasets/download/manifest_records.h"

namespace datasets {
struct DatasetEpisode;
}  // namespace datasets

namespace datasets::download {

// The earlier run's entries that may be reused, by episode file name.
using EarlierRun = std::unordered_map<std::string, ManifestEpisode>;

// Reads a manifest: unknown keys skipped, nothing but white space after the top-level object.
qv::Result<Manifest, json::Error> read_manifest(std::string_view text);
// The written form: two-space pretty JSON, keys of free values in byte order, no final line feed.
std::string manifest_text(const Manifest& manifest);

// Keeps Unicode letters and numbers and "-._"; every run of other characters becomes one "-".
std::string safe_name(std::string_view text);
// "{name}-v{version}" with the safe name trimmed of '-' and cut to 64 characters ("dataset" when
// nothing is left).
std::string default_directory_name(std::string_view dataset_name, std::int64_t version);
// "episode_{:04}_{safe id}.mcap"
std::string episode_file_name(std::uint64_t index, std::string_view episode_id);
// The last component of the canonical directory, or `fallback` when it has none.
std::string manifest_prefix(const std::filesystem::path& directory, std::string_view fallback);

// The entries of `manifest.json` in `directory` that this run may reuse: none unless the earlier
// manifest describes the same dataset id, version number, topics, attachments choice and episode
// count. Never fails: an unreadable manifest (not a regular file, or over 256 MiB) is none.
EarlierRun previously_downloaded(qv::FileSystem& fs, const std::filesystem::path& directory, const Manifest& run);

// What became of one episode in this run.
struct EpisodeOutcome {
  enum class Kind { AlreadyDownloaded, Downloaded, Failed, NotAttempted };
  Kind kind = Kind::Failed;
  std::uint64_t size = 0;  // AlreadyDownloaded and Downloaded
  std::string text;        // Failed: the error; NotAttempted: the stop reason
};

struct EntryAndNote {
  ManifestEpisode entry;
  std::optional<std::string> note;
};

// The entry of the episode at `index` and the note the run prints for it. With `kept`, the
// earlier run's complete file stays recorded (`file`, `kept_size`) though this run failed.
EntryAndNote manifest_entry(std::uint64_t index, const DatasetEpisode& episode, const EpisodeOutcome& outcome,
                            bool kept, std::uint64_t kept_size, std::string file);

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

// RFC 3339 in UTC with "Z"; the fraction only when not zero. Empty outside the years 0 to 9999.
std::string generated_at_text(std::chrono::system_clock::time_point now);

}  // namespace datasets::download
