// The `datasets episodes list` run: the version chosen, the page fetched and printed.
#include "commands/datasets/commands.h"

#include <fmt/core.h>

#include "cli/refusals.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "records/episode_include.h"
#include "records/records.h"
#include "records/time_range.h"

namespace datasets {

// The settings are resolved in order: time range, cursor and include list, then the version, which
// decides the path to fetch.
cli::Outcome DatasetEpisodeListArgs::run(const cli::Context& ctx) const {
  const api::QuorvaneClient& client = ctx.client();
  // A copy, because run() is const and the parsed arguments keep the text as typed.
  DatasetEpisodeListQuery q = query;
  // Done before the client is used, so a bad range is refused without a request.
  auto window = records::parse_time_range(q.start, q.end);
  if (!window) return cli::refusal(window.error());
  q.cursor = cli::non_empty(q.cursor);
  q.include = records::episode_include(include_recordings, include_creation_context, include_properties);
  q.start = std::move(window->first);
  q.end = std::move(window->second);

  const std::string ds = dataset_endpoint(dataset_id);
  std::optional<std::int64_t> number;
  const std::optional<DatasetVersionSelector> selector = version();
  if (selector && selector->kind == DatasetVersionSelector::Kind::Number) number = selector->number;
  // The path takes a number, so the draft is first resolved to its own; if that fails, its outcome
  // is returned as it is.
  if (selector && selector->kind == DatasetVersionSelector::Kind::Draft) {
    auto draft = draft_number(client, dataset_id);
    if (!draft) return std::move(draft).error();
    number = *draft;
  }
  // With dataset d1, version 3 gives /v1/datasets/d1/versions/3/episodes and no version gives
  // /v1/datasets/d1/episodes.
  const std::string path = number ? fmt::format("{}/versions/{}/episodes", ds, *number) : ds + "/episodes";
  auto page = get_episode_page(client, path, q);
  if (!page) return episode_list_failure(page.error(), dataset_id, number);
  return records::format_cursor_page(page->data.episodes, format.format, page->next_cursor);
}

}  // namespace datasets
