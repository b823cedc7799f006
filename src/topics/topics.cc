/*
 * Lists topics: it registers the command's options, insists on at least one selector, and sends
 * the options as a query to /v1/data/topics. declare binds each option to a field and run reads
 * those fields, so parsing must come first. The project and time range go through
 * recordings::list_scope before the query is built, and the reply is formatted as an offset page.
 */
#include "topics/topics.h"

#include <limits>
#include <vector>

#include "cli/groups.h"
#include "recordings/scope.h"

namespace topics {

void TopicListArgs::declare(cli::Declare& d) {
  d.format(format);
  auto device = d.text("--device-id", device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  auto name = d.text("--device-name", device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.timestamp("--end", end, "END", "End of topic time range (ISO 8601)");
  auto episode = d.text("--episode-id", episode_id, "EPISODE_ID", "Episode ID", cli::parse_id);
  // Versions start at 1, and giving one without --episode-id is refused through needs, which is
  // why the episode handle is kept above.
  d.i32("--episode-version", episode_version, "EPISODE_VERSION",
        "Episode version to list topics for; requires --episode-id (default: the newest episode version)", 1,
        std::numeric_limits<std::int32_t>::max())
      .refuses_hyphen_values()
      .needs(episode);
  d.flag("--include-schemas", include_schemas, "INCLUDE_SCHEMAS", "Include full topic schemas");
  d.limit(limit);
  d.offset(offset, "Number of topics to skip");
  d.project_id(project_id);
  auto recording = d.text("--recording-id", recording_id, "RECORDING_ID", "Recording ID", cli::parse_id);
  auto key = d.text("--recording-key", recording_key, "RECORDING_KEY", "Recording key", cli::parse_non_blank);
  auto session = d.text("--session-id", session_id, "SESSION_ID", "Session ID", cli::parse_id);
  auto skey = d.text("--session-key", session_key, "SESSION_KEY", "Session key", cli::parse_non_blank);
  d.text("--sort-by", sort_by, "SORT_BY", "Sort by topic or version", cli::parse_non_blank);
  d.text("--sort-order", sort_order, "SORT_ORDER", "Sort order: asc or desc", cli::parse_non_blank);
  d.timestamp("--start", start, "START", "Start of topic time range (ISO 8601)");
  // The six other selectors may be combined with each other, for example --device-id with
  // --session-key, but none of them with --episode-id.
  for (cli::Arg other : {device, name, recording, key, session, skey}) episode.excludes(other);
}

cli::Outcome TopicListArgs::run(const cli::Context& ctx) const {
  bool selected = false;
  // An option given as an empty string counts as not given. A project or a time range alone does
  // not pass either, as neither is in this list.
  for (const auto* s : {&episode_id, &device_id, &device_name, &recording_id, &recording_key, &session_id, &session_key}) {
    selected = selected || !s->value_or("").empty();
  }
  if (!selected) {
    return cli::refusal(
        "provide one of --episode-id, --device-id, --device-name, --recording-id, --recording-key, "
        "--session-id, or --session-key");
  }
  auto scope = recordings::list_scope(ctx, project_id, session_key, start, end);
  if (!scope) return std::move(scope).error();
  TopicListQuery q;
  q.device_id = device_id.value_or("");
  q.device_name = device_name.value_or("");
  q.end = std::move(scope->end);
  // The episode ID and version stay optional in the query, while the other text selectors become
  // an empty string when unset.
  q.episode_id = episode_id;
  q.episode_version = episode_version;
  q.include_schemas = include_schemas;
  q.limit = limit.value_or(cli::kDefaultListLimit);
  q.offset = offset.value_or(0);
  q.project_id = std::move(scope->project_id);
  q.recording_id = recording_id.value_or("");
  q.recording_key = recording_key.value_or("");
  q.session_id = session_id.value_or("");
  q.session_key = session_key.value_or("");
  q.sort_by = sort_by.value_or("");
  q.sort_order = sort_order.value_or("");
  q.start = std::move(scope->start);
  auto r = ctx.client().get<std::vector<Topic>>("/v1/data/topics", q);
  if (!r) return cli::failure("Failed to list topics", r.error());
  // Takes the limit that was sent, so the default is already filled in when --limit was left out.
  return records::format_offset_page(*r, format.format, q.limit);
}

}  // namespace topics

std::unique_ptr<cli::CommandGroup> cli::make_topics_group() { return cli::group<topics::TopicListArgs>(); }
