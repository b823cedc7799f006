// The export request of one episode of a dataset download.
#include "commands/datasets/download/download.h"

#include "api/stream.h"
#include "commands/datasets/episodes.h"

namespace datasets::download {

using api::ApiError;

// Builds the export request of one episode from its id, version and time window, with the
// attachments choice taken from the command's arguments. Either time failing to parse returns that
// error instead of a request, the start being checked first. Without a topic filter the topics
// keep their default.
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
