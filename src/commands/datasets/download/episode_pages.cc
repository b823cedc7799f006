// The pages of the episodes of the version a dataset download takes, followed to the last.
#include "commands/datasets/download/download.h"

#include "cli/message.h"
#include "commands/datasets/episodes.h"

namespace datasets::download {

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

}  // namespace datasets::download
