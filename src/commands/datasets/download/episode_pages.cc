// The pages of the episodes of the version a dataset download takes.
#include "commands/datasets/download/download.h"

#include <algorithm>

#include "cli/kit.h"
#include "cli/message.h"
#include "commands/datasets/episodes.h"

namespace datasets::download {

std::optional<cli::Outcome> list_episodes(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                          const std::string& episodes_path, std::vector<DatasetEpisode>& episodes) {
  const api::QuorvaneClient& client = ctx.client();
  std::optional<std::string> cursor;
  // Few pages: a list searched in full is enough.
  std::vector<std::string> seen_cursors;
  while (true) {
    api::Query query{{"limit", "2000"}, {"sortBy", "startTime"}, {"sortOrder", "asc"}};
    if (args.include_properties) query.push_back({"include", "properties"});
    if (cursor) query.push_back({"cursor", *cursor});
    auto page = client.get_page<DatasetEpisodeListResponse>(episodes_path, query);
    if (!page) {
      return cli::failure("Failed to list dataset episodes", page.error());
    }
    for (DatasetEpisode& e : page->data.episodes) {
      if (!args.include_properties) e.episode.properties.reset();
      episodes.push_back(std::move(e));
    }
    if (!page->next_cursor) break;
    // A cursor met before would lead round the same pages for ever.
    if (std::find(seen_cursors.begin(), seen_cursors.end(), *page->next_cursor) != seen_cursors.end()) {
      return cli::failure_line("Failed to list dataset episodes: the server repeated the next-page cursor {}",
                               *page->next_cursor);
    }
    seen_cursors.push_back(*page->next_cursor);
    cursor = std::move(page->next_cursor);
  }
  return std::nullopt;
}

}  // namespace datasets::download
