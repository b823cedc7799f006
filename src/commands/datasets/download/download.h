// `datasets download`: one version of a dataset written to a directory, one MCAP file per
// episode and a `manifest.json` that lets a rerun fetch only what is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "base/result.h"
#include "cli/outcome.h"
#include "commands/datasets/download/command.h"

namespace api {
struct OffsetDateTime;
struct StreamRequest;
}  // namespace api
namespace cli {
struct Context;
}  // namespace cli
namespace datasets {
struct Dataset;
struct DatasetEpisode;
}  // namespace datasets
namespace datasets::versions {
struct DatasetVersion;
}  // namespace datasets::versions

namespace datasets::download {

// The --topics value split at commas, pieces trimmed, empty ones dropped; none when nothing is
// left (no topic filter).
std::optional<std::vector<std::string>> topic_list(const std::optional<std::string>& text);

std::string incomplete_version_message(std::string_view dataset_id, std::int64_t version, std::uint64_t count);

struct SummaryCounts {
  std::uint64_t downloaded = 0;
  std::uint64_t failed = 0;
  std::uint64_t total = 0;
};
// `directory` as it is shown, made terminal-safe here.
std::string summary(const SummaryCounts& counts, std::string_view directory);

// "2 more episodes not attempted: the download was cancelled\n"
std::string not_attempted_line(std::uint64_t count, std::string_view reason);

// The export stream request of one episode: its id, version and window, MCAP, the attachments
// choice and the topic filter. A window that is not RFC 3339 is refused before any request.
qv::Result<api::StreamRequest, api::ApiError> episode_request(const DatasetEpisode& episode,
                                                              const DatasetDownloadArgs& args,
                                                              const std::optional<std::vector<std::string>>& topics);

// An episode's RFC 3339 time as the request carries it; other text is refused in plain words.
qv::Result<api::OffsetDateTime, api::ApiError> episode_time(const std::string& text);

// Errors after which an episode is tried again: a transport failure, 429 and 5xx.
bool is_retryable(const api::ApiError& error);

// The version to download into `version`: --version, else the newest committed one. A failure
// comes back as the command's outcome.
std::optional<cli::Outcome> select_version(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                           const std::string& versions_path, versions::DatasetVersion& version);

// The version numbered `number`, into `version`; a draft is taken with a warning.
std::optional<cli::Outcome> numbered_version(const cli::Context& ctx, const std::string& versions_path,
                                             std::int64_t number, versions::DatasetVersion& version);

// Every page of the version's episodes at `episodes_path`, oldest first, into `episodes`; their
// properties only with --include-properties. A failure comes back as the command's outcome.
std::optional<cli::Outcome> list_episodes(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                          const std::string& episodes_path, std::vector<DatasetEpisode>& episodes);

// One page of those episodes after `cursor` (the first page without) into `page`, their
// properties only with --include-properties, and the cursor of the page after it, if any.
std::optional<cli::Outcome> fetch_episode_page(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                               const std::string& episodes_path,
                                               const std::optional<std::string>& cursor,
                                               std::vector<DatasetEpisode>& page,
                                               std::optional<std::string>& next_cursor);

// The download once the version and its episodes are known: the directory, the manifest of this
// run beside what an earlier run left, every episode, the summary; the command's outcome.
cli::Outcome download_version(const cli::Context& ctx, const DatasetDownloadArgs& args, const Dataset& dataset,
                              const versions::DatasetVersion& version, const std::vector<DatasetEpisode>& episodes);

}  // namespace datasets::download
