// The manifest entry of one episode of a dataset download run, and the note printed for it.
#include "commands/datasets/download/manifest_entry.h"

#include <fmt/core.h>

#include "commands/datasets/episodes.h"

namespace datasets::download {

// Copies the episode's identity, times and properties whatever the outcome, lets the switch set
// status, size, reason and note, then applies `kept`. `file` is moved into the entry only for a
// downloaded or kept episode; otherwise the entry names no file.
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
    // A fresh download sets no note, so the kept step below has nothing to wrap.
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
  // Must follow the switch, since it replaces the size and wraps the note made there: kept size 10
  // and error "timeout" give "10 bytes kept from an earlier run (failed: timeout)". Status and
  // reason stay as set.
  if (kept) {
    e.byte_size = kept_size;
    if (out.note) out.note = fmt::format("{} bytes kept from an earlier run ({})", kept_size, *out.note);
  }
  return out;
}

}  // namespace datasets::download
