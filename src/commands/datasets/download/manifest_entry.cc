// The head of a dataset download run's manifest, and the entry of one episode with the note
// printed for it.
#include "commands/datasets/download/manifest_entry.h"

#include <fmt/core.h>

#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"

namespace datasets::download {

Manifest manifest_head(const Dataset& dataset, const versions::DatasetVersion& version,
                       const std::optional<std::vector<std::string>>& topics, bool include_attachments,
                       std::uint64_t episode_count) {
  Manifest manifest;
  manifest.dataset = {dataset.id, dataset.name, dataset.project_id};
  manifest.version.version_number = version.version_number;
  manifest.version.committed_at = version.committed_at;
  if (version.is_draft()) manifest.version.uncommitted = true;
  manifest.selection.topics = topics;
  if (!include_attachments) manifest.selection.include_attachments = false;
  manifest.selection.episode_count = episode_count;
  manifest.episodes.reserve(episode_count);
  return manifest;
}

EntryAndNote manifest_entry(std::uint64_t index, const DatasetEpisode& episode, const EpisodeOutcome& outcome,
                            bool kept, std::uint64_t kept_size, std::string file) {
  using Kind = EpisodeOutcome::Kind;
  EntryAndNote out;
  ManifestEpisode& e = out.entry;
  e.index = index;
  e.id = episode.episode.id;
  e.version = episode.episode.version;
  e.start_time = episode.episode.start_time;
  e.end_time = episode.episode.end_time;
  e.properties = episode.episode.properties;
  switch (outcome.kind) {
    case Kind::AlreadyDownloaded:
      e.status = Status::Downloaded;
      e.byte_size = outcome.size;
      out.note = fmt::format("{} bytes already downloaded", outcome.size);
      break;
    case Kind::Downloaded:
      e.status = Status::Downloaded;
      e.byte_size = outcome.size;
      break;
    case Kind::Failed:
      e.status = Status::Failed;
      e.reason = outcome.text;
      out.note = "failed: " + outcome.text;
      break;
    case Kind::NotAttempted:
      e.status = Status::Failed;
      e.reason = "Not attempted: " + outcome.text;
      out.note = "not attempted: " + outcome.text;
      break;
  }
  const bool downloaded = outcome.kind == Kind::AlreadyDownloaded || outcome.kind == Kind::Downloaded;
  if (downloaded || kept) e.file = std::move(file);
  if (kept) {
    e.byte_size = kept_size;
    if (out.note) out.note = fmt::format("{} bytes kept from an earlier run ({})", kept_size, *out.note);
  }
  return out;
}

}  // namespace datasets::download
