// The export request of one episode of a dataset download.
#include "commands/datasets/download/download.h"

#include <fmt/core.h>

#include "api/stream.h"
#include "commands/datasets/episodes.h"
#include "export/download.h"
#include "records/timestamp.h"

namespace datasets::download {

using api::ApiError;

namespace {

qv::Result<api::OffsetDateTime, ApiError> episode_time(const std::string& text) {
  auto t = records::parse_rfc3339(text);
  if (!t) return qv::fail(ApiError::other(fmt::format("Invalid episode time {}: {}", text, t.error())));
  return export_::offset_date_time(*t);
}

}  // namespace

qv::Result<api::StreamRequest, ApiError> episode_request(const DatasetEpisode& episode, const DatasetDownloadArgs& args,
                                                         const std::optional<std::vector<std::string>>& topics) {
  api::StreamRequest r;
  r.episode_id = episode.episode.id;
  r.episode_version = episode.episode.version;
  auto start = episode_time(episode.episode.start_time);
  if (!start) return qv::fail(std::move(start).error());
  auto end = episode_time(episode.episode.end_time);
  if (!end) return qv::fail(std::move(end).error());
  r.start = *start;
  r.end = *end;
  r.output_format = "mcap";
  r.include_attachments = args.include_attachments;
  if (topics) r.topics = *topics;
  return r;
}

}  // namespace datasets::download
