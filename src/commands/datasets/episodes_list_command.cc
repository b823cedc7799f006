// The `datasets episodes list` run: the version chosen, the page fetched and printed.
#include "commands/datasets/commands.h"

#include <fmt/core.h>

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "output.h"
#include "records/episode_include.h"
#include "records/records.h"
#include "records/time_range.h"

namespace datasets {

namespace {

using api::ApiError;

// The error's text, made safe for the terminal: it may carry the server's words.
std::string text_of(const ApiError& e) { return output::escape_terminal_text(e.text()); }

}  // namespace

cli::Outcome DatasetEpisodeListArgs::run(const cli::Context& ctx) const {
  const api::QuorvaneClient& client = ctx.client();
  DatasetEpisodeListQuery q = query;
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
  if (selector && selector->kind == DatasetVersionSelector::Kind::Draft) {
    auto draft = versions::draft_version(client, dataset_id);
    if (!draft) {
      if (draft.error().is_not_found_for("dataset")) return cli::not_found("dataset", dataset_id);
      return cli::failure_line("Failed to find the draft of dataset {}: {}", dataset_id, text_of(draft.error()));
    }
    if (!*draft) return cli::failure_line("Dataset {} has no draft", dataset_id);
    number = **draft;
  }
  const std::string path = number ? fmt::format("{}/versions/{}/episodes", ds, *number) : ds + "/episodes";
  auto page = get_episode_page(client, path, q);
  if (!page) {
    const ApiError& e = page.error();
    if (e.is_not_found_for("version")) {
      if (!number) return cli::not_found("dataset", dataset_id);
      if (e.is_bare_not_found()) return dataset_or_version_not_found(dataset_id, *number);
      return version_not_found(dataset_id, *number);
    }
    if (e.is_not_found_for("dataset")) return cli::not_found("dataset", dataset_id);
    return cli::failure("Failed to list dataset episodes", e);
  }
  return records::format_cursor_page(page->data.episodes, format.format, page->next_cursor);
}

}  // namespace datasets
