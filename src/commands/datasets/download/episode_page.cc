// One page of the episodes of the version a dataset download takes.
#include "commands/datasets/download/download.h"

#include "api/client.h"
#include "cli/kit.h"
#include "cli/message.h"
#include "commands/datasets/episodes.h"

namespace datasets::download {

// Fetches one page of up to 2000 episodes, oldest start first, and hands back the cursor of the
// next. An empty return means success; an outcome means the request failed, with `page` and
// `next_cursor` left as they were. The caller passes no cursor for the first page, then each
// `next_cursor` in turn until none comes back.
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
  // Properties that were not asked for are dropped even if the reply carries them.
  if (!args.include_properties) {
    for (DatasetEpisode& e : page) e.episode.properties.reset();
  }
  next_cursor = std::move(reply->next_cursor);
  return std::nullopt;
}

}  // namespace datasets::download
