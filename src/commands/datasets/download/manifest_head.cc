// The head of a dataset download run's manifest: the dataset, the version and the selection.
#include "commands/datasets/download/manifest_entry.h"

#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"

namespace datasets::download {

Manifest manifest_head(const Dataset& dataset, const versions::DatasetVersion& version,
                       const std::optional<std::vector<std::string>>& topics, bool include_attachments,
                       std::uint64_t episode_count) {
  Manifest manifest;
  // Filled by position, so the order must follow ManifestDataset's declaration. All three members
  // are strings, so a swapped pair would still compile.
  manifest.dataset = {dataset.id, dataset.name, dataset.project_id};
  manifest.version.version_number = version.version_number;
  manifest.version.committed_at = version.committed_at;
  if (version.is_draft()) manifest.version.uncommitted = true;
  manifest.selection.topics = topics;
  if (!include_attachments) manifest.selection.include_attachments = false;
  manifest.selection.episode_count = episode_count;
  // Only reserves room: the list stays empty, and up to `episode_count` entries can be added
  // without moving those already there.
  manifest.episodes.reserve(episode_count);
  return manifest;
}

}  // namespace datasets::download
