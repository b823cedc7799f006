#include "commands/datasets/download/download.h"

#include <fmt/core.h>

#include "base/utf8.h"
#include "cli/kit.h"
#include "cli/message.h"
#include "cli/seams.h"
#include "cli/values.h"
#include "commands/datasets/download/manifest.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "output.h"

namespace datasets::download {

namespace {

using api::ApiError;

constexpr std::string_view kNoStreamable =
    "No Primary Site holds data for any recording in this episode. Import those recordings to "
    "include it.";

void write_err(const cli::Context& ctx, std::string_view text) { (void)ctx.err.write_all(text); }

// The error's text, made safe for the terminal: it may carry the server's words.
// Creates the directory and its missing parents; an existing directory is fine.
qv::Result<void, std::error_code> create_directories(qv::FileSystem& fs, const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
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

bool has_code(const ApiError& e, std::string_view code) {
  return (e.kind() == ApiError::Kind::NotFound || e.kind() == ApiError::Kind::Forbidden ||
          e.kind() == ApiError::Kind::ForbiddenWithDetails) &&
         e.code() && *e.code() == code;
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
  return fmt::format(
      "Version {} can't be downloaded: {} {} recordings that are no longer available.\n"
      "Select another version with --version, or remove the affected episodes from the dataset "
      "and commit a new version.\n"
      "List them with: quorvane datasets episodes list {} --version {} --has-missing-recordings\n",
      version, count, count == 1 ? "episode has" : "episodes have", cli::terminal_safe(dataset_id), version);
}

std::string summary(const SummaryCounts& counts, const std::filesystem::path& directory) {
  return fmt::format("Downloaded {} of {} episodes to {} ({} failed)\n", counts.downloaded, counts.total,
                     cli::terminal_safe(directory.string()), counts.failed);
}

std::string not_attempted_line(std::uint64_t count, std::string_view reason) {
  return fmt::format("{} more {} not attempted: {}\n", count, count == 1 ? "episode" : "episodes", reason);
}

cli::Outcome download_dataset(const cli::Context& ctx, const DatasetDownloadArgs& args) {
  const api::QuorvaneClient& client = ctx.client();
  qv::FileSystem& fs = ctx.files();
  const std::string endpoint = dataset_endpoint(args.dataset_id);

  // 1. The dataset.
  auto dataset = client.get<Dataset>(endpoint);
  if (!dataset) return cli::failure_for("dataset", args.dataset_id, "Failed to get dataset", dataset.error());

  // 2. The version.
  versions::DatasetVersion version;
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
  const std::string default_name = default_directory_name(dataset->name, number);
  const std::filesystem::path directory =
      args.output && !args.output->empty() ? std::filesystem::path(*args.output) : std::filesystem::path(default_name);
  if (auto made = create_directories(fs, directory); !made) {
    return cli::failure_line("Failed to create {}: {}", directory.string(), ApiError::io(made.error()).text());
  }

  // 6. The manifest of this run and what an earlier run left.
  const std::string prefix = manifest_prefix(directory, default_name);
  const auto topics = topic_list(args.topics);
  Manifest manifest;
  manifest.dataset = {dataset->id, dataset->name, dataset->project_id};
  manifest.version.version_number = number;
  manifest.version.committed_at = version.committed_at;
  if (version.is_draft()) manifest.version.uncommitted = true;
  manifest.selection.topics = topics;
  if (!args.include_attachments) manifest.selection.include_attachments = false;
  manifest.selection.episode_count = episodes.size();
  manifest.episodes.reserve(episodes.size());
  const EarlierRun earlier = previously_downloaded(fs, directory, manifest);
  const api::CancellationToken token = ctx.ctrl_c_token();

  // 7. The episodes, one after another.
  std::optional<std::string> stop_reason;
  bool cancelled = false;
  std::uint64_t not_attempted = 0;
  const std::size_t n = episodes.size();
  for (std::size_t i = 0; i < n; ++i) {
    const DatasetEpisode& episode = episodes[i];
    const std::string label = fmt::format("Episode {} of {}", i + 1, n);
    const std::string file_name = episode_file_name(i, episode.episode.id);
    const std::filesystem::path path = directory / file_name;
    std::string file_value = fmt::format("{}/{}", prefix, file_name);

    // An earlier file counts only for the same episode at the same version and size.
    std::optional<std::uint64_t> kept;
    bool reuse = false;
    if (auto found = earlier.find(file_name); found != earlier.end()) {
      const ManifestEpisode& e = found->second;
      if (e.id == episode.episode.id && e.version && *e.version == episode.episode.version) {
        auto st = fs.stat(path);
        if (st && e.byte_size && *e.byte_size == st->size) {
          kept = *e.byte_size;
          reuse = e.status == Status::Downloaded && !e.episode_has_missing_recordings.value_or(false);
        }
      }
    }

    EpisodeOutcome outcome;
    if (reuse) {
      outcome = {EpisodeOutcome::Kind::AlreadyDownloaded, *kept, {}};
    } else if (stop_reason) {
      outcome = {EpisodeOutcome::Kind::NotAttempted, 0, *stop_reason};
    } else {
      qv::Result<std::uint64_t, ApiError> size = download_episode(ctx, episode, args, topics, path, label, token);
      if (size) {
        outcome = {EpisodeOutcome::Kind::Downloaded, *size, {}};
      } else {
        const ApiError& error = size.error();
        if (has_code(error, "NoStreamableRecordings")) {
          outcome = {EpisodeOutcome::Kind::Failed, 0, std::string(kNoStreamable)};
        } else {
          outcome = {EpisodeOutcome::Kind::Failed, 0, error.text()};
          if (error.kind() == ApiError::Kind::Io) {
            stop_reason = "an earlier episode could not be written: " + error.text();
          } else if (error.kind() == ApiError::Kind::Cancelled) {
            cancelled = true;
            stop_reason = "the download was cancelled";
          }
        }
      }
    }

    const bool keep = kept.has_value() && (outcome.kind == EpisodeOutcome::Kind::Failed ||
                                           outcome.kind == EpisodeOutcome::Kind::NotAttempted);
    EntryAndNote entry = manifest_entry(i, episode, outcome, keep, kept.value_or(0), std::move(file_value));
    manifest.episodes.push_back(std::move(entry.entry));

    if (outcome.kind == EpisodeOutcome::Kind::Downloaded && !stop_reason) {
      const std::vector<DatasetEpisode> remaining(episodes.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                  episodes.end());
      auto saved = checkpoint(fs, directory, manifest, remaining, earlier, prefix, cli::now(ctx));
      if (!saved) {
        stop_reason = "the manifest could not be written: " + ApiError::io(saved.error()).text();
      }
    }
    if (outcome.kind == EpisodeOutcome::Kind::NotAttempted && !keep) {
      ++not_attempted;
    } else if (entry.note) {
      // The manifest keeps the reason as it came; the terminal gets it made safe.
      write_err(ctx, fmt::format("{}: {}\n", label, output::escape_terminal_text(*entry.note)));
    }
  }

  // 10. The end of the run.
  if (stop_reason && not_attempted > 0) {
    write_err(ctx, not_attempted_line(not_attempted, output::escape_terminal_text(*stop_reason)));
  }
  if (auto saved = write_manifest(fs, directory, manifest, cli::now(ctx)); !saved) {
    return cli::failure_line("Failed to write {}: {}", (directory / "manifest.json").string(),
                             ApiError::io(saved.error()).text());
  }
  SummaryCounts counts;
  counts.total = manifest.episodes.size();
  for (const ManifestEpisode& e : manifest.episodes) {
    if (e.status == Status::Downloaded) ++counts.downloaded;
    if (e.status == Status::Failed) ++counts.failed;
  }
  cli::Outcome out;
  out.stderr_text = summary(counts, directory);
  out.exit_code = cancelled ? 130 : counts.failed > 0 ? 1 : 0;
  return out;
}

}  // namespace datasets::download
