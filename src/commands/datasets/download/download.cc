// `datasets download`: the version and its episodes, the directory, the manifest of this run
// beside what an earlier run left, every episode in turn, and the summary.
#include "commands/datasets/download/download.h"

#include <fmt/core.h>

#include "api/error.h"
#include "base/file_system.h"
#include "base/utf8.h"
#include "cli/message.h"
#include "cli/seams.h"
#include "commands/datasets/download/episode.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "output.h"

namespace datasets::download {

using api::ApiError;
using versions::DatasetVersion;

namespace {

// ---- the version and its episodes ----

// The version numbered `number`, into `version`; a draft is taken with a warning.
std::optional<cli::Outcome> numbered_version(const cli::Context& ctx, const std::string& versions_path,
                                             std::int64_t number, DatasetVersion& version) {
  auto v = ctx.client().get<DatasetVersion>(fmt::format("{}/{}", versions_path, number));
  if (!v) {
    if (v.error().is_not_found_for("version")) {
      return cli::failure_line("Version {} is not a version of this dataset", number);
    }
    return cli::failure("Failed to get dataset version", v.error());
  }
  version = std::move(v).value();
  if (version.is_draft()) {
    (void)ctx.err.write_all(
        fmt::format("Version {} is an uncommitted draft; its episodes can change until "
                    "it is committed\n",
                    number));
  }
  return std::nullopt;
}

// The version to download into `version`: --version, else the newest committed one. A failure
// comes back as the command's outcome.
std::optional<cli::Outcome> select_version(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                           const std::string& versions_path, DatasetVersion& version) {
  if (args.version) return numbered_version(ctx, versions_path, *args.version, version);
  const api::QuorvaneClient& client = ctx.client();
  api::Query query{{"sortOrder", "desc"}};
  auto list = client.get<versions::DatasetVersionListResponse>(versions_path, query);
  if (!list) {
    return cli::failure("Failed to list dataset versions", list.error());
  }
  bool found = false;
  for (DatasetVersion& v : list->versions) {
    if (!v.is_draft()) {
      version = std::move(v);
      found = true;
      break;
    }
  }
  if (!found) {
    return cli::Outcome::failure(
        "This dataset has no committed version to download; pass --version <draft number> to "
        "download its draft\n");
  }
  return std::nullopt;
}

// One page of the version's episodes after `cursor` (the first page without) into `page`, their
// properties only with --include-properties, and the cursor of the page after it, if any.
std::optional<cli::Outcome> fetch_episode_page(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                               const std::string& episodes_path,
                                               const std::optional<std::string>& cursor,
                                               std::vector<DatasetEpisode>& page,
                                               std::optional<std::string>& next_cursor) {
  api::Query query{{"limit", "2000"}, {"sortBy", "startTime"}, {"sortOrder", "asc"}};
  if (args.include_properties) query.push_back({"include", "properties"});
  if (cursor) query.push_back({"cursor", *cursor});
  auto reply = ctx.client().get_page<DatasetEpisodeListResponse>(episodes_path, query);
  if (!reply) {
    return cli::failure("Failed to list dataset episodes", reply.error());
  }
  page = std::move(reply->data.episodes);
  if (!args.include_properties) {
    for (DatasetEpisode& e : page) e.episode.properties.reset();
  }
  next_cursor = std::move(reply->next_cursor);
  return std::nullopt;
}

// Every page of the version's episodes at `episodes_path`, oldest first, into `episodes`. A
// failure comes back as the command's outcome.
std::optional<cli::Outcome> list_episodes(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                          const std::string& episodes_path, std::vector<DatasetEpisode>& episodes) {
  std::optional<std::string> cursor;
  // Few pages: a list searched in full is enough.
  std::vector<std::string> seen_cursors;
  while (true) {
    std::vector<DatasetEpisode> page;
    std::optional<std::string> next;
    if (auto failed = fetch_episode_page(ctx, args, episodes_path, cursor, page, next)) return failed;
    for (DatasetEpisode& e : page) episodes.push_back(std::move(e));
    if (!next) break;
    // A cursor met before would lead round the same pages for ever.
    for (const std::string& seen : seen_cursors) {
      if (seen == *next) {
        return cli::failure_line("Failed to list dataset episodes: the server repeated the next-page cursor {}", *next);
      }
    }
    seen_cursors.push_back(*next);
    cursor = std::move(next);
  }
  return std::nullopt;
}

// ---- the directory and the head of this run's manifest ----

// Creates the directory and its missing parents; an existing directory is fine.
qv::Result<void, std::error_code> create_download_directory(qv::FileSystem& fs, const std::string& dir) {
  std::filesystem::path partial;
  for (const auto& part : std::filesystem::path(dir)) {
    partial /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    auto made = fs.create_directory(partial, 0777);
    if (made || made.error() != std::errc::file_exists) {
      if (!made) return made;
      continue;
    }
    auto st = fs.stat(partial);
    if (!st) return qv::fail(st.error());
    if (st->kind != qv::FileKind::directory) return qv::fail(std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

// The manifest of a run of `episode_count` episodes of `version` before any episode: the dataset,
// the version (`uncommitted` for a draft) and the selection (attachments only when left out).
Manifest manifest_head(const Dataset& dataset, const DatasetVersion& version,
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

// ---- the texts ----

struct SummaryCounts {
  std::uint64_t downloaded = 0;
  std::uint64_t failed = 0;
  std::uint64_t total = 0;
};

// `directory` as it is shown, made terminal-safe here.
std::string summary(const SummaryCounts& counts, std::string_view directory) {
  return fmt::format("Downloaded {} of {} episodes to {} ({} failed)\n", counts.downloaded, counts.total,
                     cli::terminal_safe(directory), counts.failed);
}

}  // namespace

std::optional<std::vector<std::string>> topic_list(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<std::string> topics;
  std::string_view rest = *text;
  while (true) {
    std::size_t comma = rest.find(',');
    std::string_view piece = qv::utf8::trim_white_space(rest.substr(0, comma));
    if (!piece.empty()) topics.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (topics.empty()) return std::nullopt;
  return topics;
}

std::string incomplete_version_message(std::string_view dataset_id, std::int64_t version, std::uint64_t count) {
  const std::string options = fmt::format("--version {} --has-missing-recordings", version);
  const std::string id = cli::terminal_safe(output::shell_positional(dataset_id));
  // An id that must follow "--" comes after the options, which "--" would make positionals.
  const std::string command =
      dataset_id.starts_with('-') ? fmt::format("{} {}", options, id) : fmt::format("{} {}", id, options);
  return fmt::format(
      "Version {} can't be downloaded: {} {} recordings that are no longer available.\n"
      "Select another version with --version, or remove the affected episodes from the dataset "
      "and commit a new version.\n"
      "List them with: quorvane datasets episodes list {}\n",
      version, count, count == 1 ? "episode has" : "episodes have", command);
}

std::string not_attempted_line(std::uint64_t count, std::string_view reason) {
  return fmt::format("{} more {} not attempted: {}\n", count, count == 1 ? "episode" : "episodes", reason);
}

// ---- what a rerun takes from an earlier run ----
//
// A rerun fetches an episode again unless the earlier manifest has the same selection and records
// this episode, at this version, complete and with the size its file still has. A file it keeps
// stays recorded when its refetch fails, and each checkpoint carries the earlier entries still
// ahead, so an interrupted rerun loses nothing an earlier run finished.

EarlierRun previously_downloaded(qv::FileSystem& fs, const std::filesystem::path& directory, const Manifest& run) {
  EarlierRun map;
  // A manifest that is no regular file (a FIFO, a link to /dev/zero) or is too large to be one
  // this program wrote is unreadable, which counts as none.
  constexpr std::size_t kMaxManifestBytes = 256 << 20;
  auto bytes = fs.read_file(directory / "manifest.json", kMaxManifestBytes);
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

namespace {

// The earlier run's file of `episode`, named `file_name` and found at `path`: its size when it is
// the same episode at the same version and size, and whether it is complete enough to reuse.
struct EarlierFile {
  std::optional<std::uint64_t> size;
  bool reuse = false;
};

EarlierFile earlier_file_of(qv::FileSystem& fs, const EarlierRun& earlier, const std::string& file_name,
                            const DatasetEpisode& episode, const std::filesystem::path& path) {
  EarlierFile out;
  auto found = earlier.find(file_name);
  if (found == earlier.end()) return out;
  // An earlier file counts only for the same episode at the same version and size.
  const ManifestEpisode& e = found->second;
  if (e.id != episode.episode.id || !e.version || *e.version != episode.episode.version) return out;
  auto on_disk = fs.stat(path);
  if (on_disk && e.byte_size && *e.byte_size == on_disk->size) {
    out.size = *e.byte_size;
    out.reuse = e.status == Status::Downloaded && !e.episode_has_missing_recordings.value_or(false);
  }
  return out;
}

}  // namespace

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

qv::Result<void, std::error_code> checkpoint(qv::FileSystem& fs, const std::filesystem::path& directory,
                                             Manifest& manifest, std::span<const DatasetEpisode> remaining,
                                             const EarlierRun& earlier, std::string_view prefix,
                                             std::chrono::system_clock::time_point now) {
  const std::size_t n = manifest.episodes.size();
  // The earlier entries ahead, with their files under this run's prefix and this listing's
  // properties.
  if (!earlier.empty()) {
    for (std::size_t k = 0; k < remaining.size(); ++k) {
      const episodes::Episode& ep = remaining[k].episode;
      const std::string name = episode_file_name(n + k, ep.id);
      auto found = earlier.find(name);
      if (found == earlier.end()) continue;
      ManifestEpisode copy = found->second;
      copy.file = fmt::format("{}/{}", prefix, name);
      copy.properties = ep.properties;
      manifest.episodes.push_back(std::move(copy));
    }
  }
  auto written = write_manifest(fs, directory, manifest, now);
  // Back to this run's entries (the list only shrinks here).
  manifest.episodes.erase(manifest.episodes.begin() + static_cast<std::ptrdiff_t>(n), manifest.episodes.end());
  return written;
}

namespace {

// ---- the run ----

// What the run knows of every episode.
struct EpisodeRun {
  const cli::Context& ctx;
  const DatasetDownloadArgs& args;
  const std::optional<std::vector<std::string>>& topics;
  const std::vector<DatasetEpisode>& episodes;
  const std::string& directory;  // as given: shown so, and joined as paths join
  const std::string& prefix;
  const EarlierRun& earlier;
  const api::CancellationToken& token;
};

// What the run carries from one episode to the next.
struct RunState {
  std::optional<std::string> stop_reason;  // set, the episodes after are not attempted
  bool cancelled = false;
  std::uint64_t not_attempted = 0;
};

constexpr std::string_view kNoStreamable =
    "No Primary Site holds data for any recording in this episode. Import those recordings to "
    "include it.";

bool has_code(const ApiError& e, std::string_view code) {
  return (e.kind() == ApiError::Kind::NotFound || e.kind() == ApiError::Kind::Forbidden ||
          e.kind() == ApiError::Kind::ForbiddenWithDetails) &&
         e.code() && *e.code() == code;
}

// The download of `episode` to `path`: what became of it. After a failure to write or a cancel,
// `state` stops the run.
EpisodeOutcome attempt_episode(const EpisodeRun& run, const DatasetEpisode& episode, const std::filesystem::path& path,
                               const std::string& label, RunState& state) {
  qv::Result<std::uint64_t, ApiError> size =
      download_episode(run.ctx, episode, run.args.include_attachments, run.topics, path, label, run.token);
  if (size) return {EpisodeOutcome::Kind::Downloaded, *size, {}};
  const ApiError& error = size.error();
  if (has_code(error, "NoStreamableRecordings")) return {EpisodeOutcome::Kind::Failed, 0, std::string(kNoStreamable)};
  if (error.kind() == ApiError::Kind::Io) {
    state.stop_reason = "an earlier episode could not be written: " + error.text();
  } else if (error.kind() == ApiError::Kind::Cancelled) {
    state.cancelled = true;
    state.stop_reason = "the download was cancelled";
  }
  return {EpisodeOutcome::Kind::Failed, 0, error.text()};
}

// The episode at `i`: reused from the earlier run, not attempted after a stop, or downloaded; its
// entry goes to `manifest`, which is checkpointed after a download, and its note to ctx.err.
void run_episode(const EpisodeRun& run, std::size_t i, Manifest& manifest, RunState& state) {
  const cli::Context& ctx = run.ctx;
  const DatasetEpisode& episode = run.episodes[i];
  const std::string label = fmt::format("Episode {} of {}", i + 1, run.episodes.size());
  const std::string file_name = episode_file_name(i, episode.episode.id);
  const std::filesystem::path path = std::filesystem::path(run.directory) / file_name;
  std::string file_value = fmt::format("{}/{}", run.prefix, file_name);

  const EarlierFile earlier_file = earlier_file_of(ctx.files(), run.earlier, file_name, episode, path);
  const std::optional<std::uint64_t>& kept = earlier_file.size;

  EpisodeOutcome outcome;
  if (earlier_file.reuse) {
    outcome = {EpisodeOutcome::Kind::AlreadyDownloaded, *kept, {}};
  } else if (state.stop_reason) {
    outcome = {EpisodeOutcome::Kind::NotAttempted, 0, *state.stop_reason};
  } else {
    outcome = attempt_episode(run, episode, path, label, state);
  }

  const bool keep = kept.has_value() && (outcome.kind == EpisodeOutcome::Kind::Failed ||
                                         outcome.kind == EpisodeOutcome::Kind::NotAttempted);
  EntryAndNote entry = manifest_entry(i, episode, outcome, keep, kept.value_or(0), std::move(file_value));
  manifest.episodes.push_back(std::move(entry.entry));

  if (outcome.kind == EpisodeOutcome::Kind::Downloaded && !state.stop_reason) {
    const auto remaining = std::span<const DatasetEpisode>(run.episodes).subspan(i + 1);
    auto saved = checkpoint(ctx.files(), run.directory, manifest, remaining, run.earlier, run.prefix, cli::now(ctx));
    if (!saved) {
      state.stop_reason = "the manifest could not be written: " + ApiError::io(saved.error()).text();
    }
  }
  if (outcome.kind == EpisodeOutcome::Kind::NotAttempted && !keep) {
    ++state.not_attempted;
  } else if (entry.note) {
    // The manifest keeps the reason as it came; the terminal gets it made safe.
    (void)ctx.err.write_all(fmt::format("{}: {}\n", label, output::escape_terminal_text(*entry.note)));
  }
}

// Every episode in turn into `manifest`, then the end of the run: the line for the episodes not
// attempted, the manifest written, the summary; the command's outcome.
cli::Outcome run_episodes(const EpisodeRun& run, Manifest& manifest) {
  RunState state;
  for (std::size_t i = 0; i < run.episodes.size(); ++i) run_episode(run, i, manifest, state);

  if (state.stop_reason && state.not_attempted > 0) {
    (void)run.ctx.err.write_all(
        not_attempted_line(state.not_attempted, output::escape_terminal_text(*state.stop_reason)));
  }
  if (auto saved = write_manifest(run.ctx.files(), run.directory, manifest, cli::now(run.ctx)); !saved) {
    return cli::failure_line("Failed to write {}: {}",
                             (std::filesystem::path(run.directory) / "manifest.json").string(),
                             ApiError::io(saved.error()).text());
  }
  SummaryCounts counts;
  counts.total = manifest.episodes.size();
  for (const ManifestEpisode& e : manifest.episodes) {
    if (e.status == Status::Downloaded) ++counts.downloaded;
    if (e.status == Status::Failed) ++counts.failed;
  }
  cli::Outcome out;
  out.stderr_text = summary(counts, run.directory);
  out.exit_code = state.cancelled ? 130 : counts.failed > 0 ? 1 : 0;
  return out;
}

// The manifest's `generatedAt` is cli::now(ctx).
cli::Outcome download_dataset(const cli::Context& ctx, const DatasetDownloadArgs& args) {
  const api::QuorvaneClient& client = ctx.client();
  const std::string endpoint = dataset_endpoint(args.dataset_id);

  // 1. The dataset.
  auto dataset = client.get<Dataset>(endpoint);
  if (!dataset) return cli::failure_for("dataset", args.dataset_id, "Failed to get dataset", dataset.error());

  // 2. The version.
  DatasetVersion version;
  const std::string versions_path = endpoint + "/versions";
  if (auto failed = select_version(ctx, args, versions_path, version)) return std::move(*failed);
  const std::int64_t number = version.version_number;

  // 3. Every page of episodes, oldest first.
  std::vector<DatasetEpisode> episodes;
  const std::string episodes_path = fmt::format("{}/{}/episodes", versions_path, number);
  if (auto failed = list_episodes(ctx, args, episodes_path, episodes)) return std::move(*failed);

  // 4. A version that cannot be complete is refused before the disk is touched.
  std::uint64_t missing = 0;
  for (const DatasetEpisode& e : episodes) missing += e.has_missing_recordings.value_or(false) ? 1 : 0;
  if (missing > 0) {
    return cli::Outcome::failure(incomplete_version_message(args.dataset_id, number, missing));
  }

  // 5. The directory.
  qv::FileSystem& fs = ctx.files();
  const std::string default_name = default_directory_name(dataset->name, number);
  const std::string& directory = args.output && !args.output->empty() ? *args.output : default_name;
  if (auto made = create_download_directory(fs, directory); !made) {
    return cli::failure_line("Failed to create {}: {}", directory, ApiError::io(made.error()).text());
  }

  // 6. The manifest of this run and what an earlier run left.
  const std::string prefix = manifest_prefix(directory, default_name);
  const auto topics = topic_list(args.topics);
  Manifest manifest = manifest_head(*dataset, version, topics, args.include_attachments, episodes.size());
  const EarlierRun earlier = previously_downloaded(fs, directory, manifest);
  const api::CancellationToken token = ctx.ctrl_c_token();

  // 7. The episodes, one after another, and the end of the run.
  const EpisodeRun run{ctx, args, topics, episodes, directory, prefix, earlier, token};
  return run_episodes(run, manifest);
}

}  // namespace

}  // namespace datasets::download

namespace datasets {

void DatasetDownloadCommand::declare(cli::Declare& d) {
  d.positional("DATASET_ID", args.dataset_id, "");
  d.flag("--include-attachments", args.include_attachments, "INCLUDE_ATTACHMENTS", "Include MCAP attachments");
  d.path("-o,--output", args.output, "OUTPUT", "Output directory (default: the dataset name and version)");
  d.text("--topics", args.topics, "TOPICS", "Comma-separated topic list (default: all topics)");
  d.i64("--version", args.version, "VERSION",
        "Version number to download, including uncommitted drafts whose episodes can change "
        "(default: the newest committed version)");
  d.flag("--include-properties", args.include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)");
}

cli::Outcome DatasetDownloadCommand::run(const cli::Context& ctx) const {
  return download::download_dataset(ctx, args);
}

}  // namespace datasets
