// `datasets download`: one version of a dataset written to a directory, one MCAP file per
// episode and a `manifest.json` that lets a rerun fetch only what is missing. The subcommand, its
// run, and what a rerun takes from the manifest an earlier run left.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "cli/kit.h"
#include "commands/datasets/download/manifest.h"

namespace qv {
class FileSystem;
}  // namespace qv
namespace datasets {
struct DatasetEpisode;
}  // namespace datasets

namespace datasets::download {

struct DatasetDownloadArgs {
  std::string dataset_id;
  bool include_attachments = true;
  std::optional<std::string> output;
  std::optional<std::string> topics;
  std::optional<std::int64_t> version;
  bool include_properties = false;
};

// The --topics value split at commas, pieces trimmed, empty ones dropped; none when nothing is
// left (no topic filter).
std::optional<std::vector<std::string>> topic_list(const std::optional<std::string>& text);

std::string incomplete_version_message(std::string_view dataset_id, std::int64_t version, std::uint64_t count);

// "2 more episodes not attempted: the download was cancelled\n"
std::string not_attempted_line(std::uint64_t count, std::string_view reason);

// ---- what a rerun takes from an earlier run ----

// The earlier run's entries that may be reused, by episode file name.
using EarlierRun = std::unordered_map<std::string, ManifestEpisode>;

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
// for the episodes still ahead (`remaining`, with their files under `prefix`), so an interrupted
// run leaves nothing complete unrecorded.
qv::Result<void, std::error_code> checkpoint(qv::FileSystem& fs, const std::filesystem::path& directory,
                                             Manifest& manifest, std::span<const DatasetEpisode> remaining,
                                             const EarlierRun& earlier, std::string_view prefix,
                                             std::chrono::system_clock::time_point now);

}  // namespace datasets::download

namespace datasets {

struct DatasetDownloadCommand {
  static constexpr cli::CommandInfo command{"download", "Download a dataset version"};
  download::DatasetDownloadArgs args;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace datasets
