// `datasets download`: one version of a dataset written to a directory, one MCAP file per
// episode and a `manifest.json` that lets a rerun fetch only what is missing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/cancel.h"
#include "api/client.h"
#include "api/error.h"
#include "api/stream.h"
#include "cli/context.h"
#include "cli/outcome.h"
#include "commands/datasets/episodes.h"

namespace datasets::download {

struct DatasetDownloadArgs {
  std::string dataset_id;
  bool include_attachments = true;
  std::optional<std::string> output;
  std::optional<std::string> topics;
  std::optional<std::int64_t> version;
  bool include_properties = false;
};

// The manifest's `generatedAt` is cli::now(ctx).
cli::Outcome download_dataset(const cli::Context& ctx, const DatasetDownloadArgs& args);

// The --topics value split at commas, pieces trimmed, empty ones dropped; none when nothing is
// left (no topic filter).
std::optional<std::vector<std::string>> topic_list(const std::optional<std::string>& text);

std::string incomplete_version_message(std::string_view dataset_id, std::int64_t version, std::uint64_t count);

struct SummaryCounts {
  std::uint64_t downloaded = 0;
  std::uint64_t failed = 0;
  std::uint64_t total = 0;
};
std::string summary(const SummaryCounts& counts, const std::filesystem::path& directory);

// "2 more episodes not attempted: the download was cancelled\n"
std::string not_attempted_line(std::uint64_t count, std::string_view reason);

// The export stream request of one episode: its id, version and window, MCAP, the attachments
// choice and the topic filter. A window that is not RFC 3339 is refused before any request.
qv::Result<api::StreamRequest, api::ApiError> episode_request(const DatasetEpisode& episode,
                                                              const DatasetDownloadArgs& args,
                                                              const std::optional<std::vector<std::string>>& topics);

// Errors after which an episode is tried again: a transport failure, 429 and 5xx.
bool is_retryable(const api::ApiError& error);

}  // namespace datasets::download
