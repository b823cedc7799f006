// The version a dataset download takes and the pages of that version's episodes.
#include "commands/datasets/download/download.h"

#include <set>

#include <fmt/core.h>

#include "cli/kit.h"
#include "cli/message.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/versions.h"

namespace datasets::download {

using versions::DatasetVersion;
using versions::DatasetVersionListResponse;

std::optional<cli::Outcome> select_version(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                           const std::string& versions_path, DatasetVersion& version) {
  const api::QuorvaneClient& client = ctx.client();
  if (args.version) {
    auto v = client.get<DatasetVersion>(fmt::format("{}/{}", versions_path, *args.version));
    if (!v) {
      if (v.error().is_not_found_for("version")) {
        return cli::failure_line("Version {} is not a version of this dataset", *args.version);
      }
      return cli::failure("Failed to get dataset version", v.error());
    }
    version = std::move(v).value();
    if (version.is_draft()) {
      (void)ctx.err.write_all(
          fmt::format("Version {} is an uncommitted draft; its episodes can change until "
                      "it is committed\n",
                      *args.version));
    }
  } else {
    api::Query query{{"sortOrder", "desc"}};
    auto list = client.get<DatasetVersionListResponse>(versions_path, query);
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
  }
  return std::nullopt;
}

std::optional<cli::Outcome> list_episodes(const cli::Context& ctx, const DatasetDownloadArgs& args,
                                          const std::string& episodes_path, std::vector<DatasetEpisode>& episodes) {
  const api::QuorvaneClient& client = ctx.client();
  std::optional<std::string> cursor;
  std::set<std::string> seen_cursors;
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
    if (!seen_cursors.insert(*page->next_cursor).second) {
      return cli::failure_line("Failed to list dataset episodes: the server repeated the next-page cursor {}",
                               *page->next_cursor);
    }
    cursor = std::move(page->next_cursor);
  }
  return std::nullopt;
}

}  // namespace datasets::download
