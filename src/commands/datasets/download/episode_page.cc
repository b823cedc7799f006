// One page of the episodes of the version a dataset download takes.
#include "commands/datasets/download/download.h"

#include "cli/kit.h"
#include "cli/message.h"
#include "commands/datasets/episodes.h"

namespace datasets::download {

std::optional<cli::Outcome> append_episode_page(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                                const std::string& episodes_path,
                                                const std::optional<std::string>& cursor,
                                                std::vector<DatasetEpisode>& episodes,
                                                std::optional<std::string>& next_cursor) {
  api::Query query{{"limit", "2000"}, {"sortBy", "startTime"}, {"sortOrder", "asc"}};
  if (args.include_properties) query.push_back({"include", "properties"});
  if (cursor) query.push_back({"cursor", *cursor});
  auto page = ctx.client().get_page<DatasetEpisodeListResponse>(episodes_path, query);
  if (!page) {
    return cli::failure("Failed to list dataset episodes", page.error());
  }
  for (DatasetEpisode& e : page->data.episodes) {
    if (!args.include_properties) e.episode.properties.reset();
    episodes.push_back(std::move(e));
  }
  next_cursor = std::move(page->next_cursor);
  return std::nullopt;
}

}  // namespace datasets::download
