// The head of a dataset download run's manifest, and the entry of one episode with the note
// printed for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/datasets/download/manifest_records.h"

namespace datasets {
struct Dataset;
struct DatasetEpisode;
}  // namespace datasets
namespace datasets::versions {
struct DatasetVersion;
}  // namespace datasets::versions

namespace datasets::download {

// The manifest of a run of `episode_count` episodes of `version` before any episode: the dataset,
// the version (`uncommitted` for a draft) and the selection (attachments only when left out).
Manifest manifest_head(const Dataset& dataset, const versions::DatasetVersion& version,
                       const std::optional<std::vector<std::string>>& topics, bool include_attachments,
                       std::uint64_t episode_count);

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

}  // namespace datasets::download
