// The manifest entry of one episode of a dataset download run, and the note printed for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/datasets/download/manifest_records.h"

namespace datasets {
struct DatasetEpisode;
}  // namespace datasets

namespace datasets::download {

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
