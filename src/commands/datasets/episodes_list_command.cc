// The `datasets episodes list` command.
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

// ---- parsers ----

namespace {

cli::ValueResult<std::string> check_dataset_version(std::string_view raw) {
  auto v = cli::parse_dataset_version(raw);
  if (!v) return qv::fail(std::move(v).error());
  return std::string(raw);
}

}  // namespace

std::optional<DatasetVersionSelector> DatasetEpisodeListArgs::version() const {
  if (!version_text) return std::nullopt;
  auto v = cli::parse_dataset_version(*version_text);
  if (!v) return std::nullopt;
  return *v;
}

void DatasetEpisodeListArgs::declare(cli::Declare& d) {
  DatasetEpisodeListQuery& q = query;
  d.format(format);
  d.positional("DATASET_ID", dataset_id, "");
  d.timestamp("--end", q.end, "END",
              "End of a time range the episode's window must overlap (ISO 8601); give with --start");
  d.flag("--has-missing-recordings", q.has_missing_recordings, "HAS_MISSING_RECORDINGS",
         "Filter to episodes with, or without, recordings that are no longer available");
  d.flag("--include-creation-context", include_creation_context, "INCLUDE_CREATION_CONTEXT",
         "Include each episode's creation context: the selection or search that produced it");
  d.flag("--include-recordings", include_recordings, "INCLUDE_RECORDINGS",
         "Include the member recordings of each episode");
  d.limit(q.limit);
  d.cursor(q.cursor);
  d.text("--recording-id", q.recording_id, "RECORDING_ID", "Filter to episodes containing this recording display ID",
         cli::parse_id);
  d.sort_by(q.sort_by,
            "Field to sort episodes by: addedAt (when the episode joined the dataset), createdAt, "
            "startTime, or endTime (default: addedAt)");
  d.sort_order(q.sort_order);
  d.timestamp("--start", q.start, "START",
              "Start of a time range the episode's window must overlap (ISO 8601); give with --end");
  d.text("--version", version_text, "VERSION",
         "Version number to list, or draft to list the draft with its pending changes (default: the "
         "newest committed version, or the draft before the first commit)",
         check_dataset_version);
  d.flag("--include-properties", include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)");
  d.text("--properties-query", q.properties_query, "PROPERTIES_QUERY",
         "Filter by episode custom properties, for example 'weather:rain note:\"night run\"' "
         "(requires API access to episode properties)");
}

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
  auto page = client.get_page<DatasetEpisodeListResponse>(path, q);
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
