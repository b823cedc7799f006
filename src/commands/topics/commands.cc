// `topics list` and the group's factory.
#include "commands/topics/commands.h"

#include <limits>
#include <vector>

#include "cli/list_scope.h"

namespace topics {

// Declares the options that fill one topic query, then sends it as a single GET and prints the
// page. The parser handles the rules between options, while run() itself checks that at least one
// selector is given, before any request. The query is then scoped with the project ID, and that
// scoped copy is what gets sent.
void TopicListArgs::declare(cli::Declare& d) {
  TopicListQuery& q = query;
  d.format(format);
  auto device = d.text("--device-id", q.device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  auto name = d.text("--device-name", q.device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.timestamp("--end", q.end, "END", "End of topic time range (ISO 8601)");
  auto episode = d.text("--episode-id", q.episode_id, "EPISODE_ID", "Episode ID", cli::parse_id);
  // Needs the handle of --episode-id, so that option must be declared first.
  d.i32("--episode-version", q.episode_version, "EPISODE_VERSION",
        "Episode version to list topics for; requires --episode-id (default: the newest episode version)", 1,
        std::numeric_limits<std::int32_t>::max())
      .refuses_hyphen_values()
      .needs(episode);
  d.flag("--include-schemas", q.include_schemas, "INCLUDE_SCHEMAS", "Include full topic schemas");
  d.limit(q.limit);
  d.offset(q.offset, "Number of topics to skip");
  d.project_id(project_id);
  auto recording = d.text("--recording-id", q.recording_id, "RECORDING_ID", "Recording ID", cli::parse_id);
  auto key = d.text("--recording-key", q.recording_key, "RECORDING_KEY", "Recording key", cli::parse_non_blank);
  auto session = d.text("--session-id", q.session_id, "SESSION_ID", "Session ID", cli::parse_id);
  auto skey = d.text("--session-key", q.session_key, "SESSION_KEY", "Session key", cli::parse_non_blank);
  d.sort_by(q.sort_by, "Sort by topic or version");
  d.sort_order(q.sort_order, "Sort order: asc or desc");
  d.timestamp("--start", q.start, "START", "Start of topic time range (ISO 8601)");
  // Rules out an episode together with any other selector; this loop leaves the other six free to
  // be combined.
  for (cli::Arg other : {device, name, recording, key, session, skey}) episode.excludes(other);
}

cli::Outcome TopicListArgs::run(const cli::Context& ctx) const {
  // The episode ID is optional while the others are plain strings, so unset and empty are made to
  // count alike. A time range or an episode version alone selects nothing.
  bool selected = !query.episode_id.value_or("").empty();
  for (const std::string* s : {&query.device_id, &query.device_name, &query.recording_id, &query.recording_key,
                               &query.session_id, &query.session_key}) {
    selected = selected || !s->empty();
  }
  if (!selected) {
    return cli::refusal(
        "provide one of --episode-id, --device-id, --device-name, --recording-id, --recording-key, "
        "--session-id, or --session-key");
  }
  auto q = cli::scoped_query(ctx, project_id, query);
  // The error is already a finished Outcome and is returned as it is.
  if (!q) return std::move(q).error();
  auto r = ctx.client().get<std::vector<Topic>>("/v1/data/topics", *q);
  if (!r) return cli::failure("Failed to list topics", r.error());
  // The limit comes from the scoped query, so the page is formatted with the value that was sent.
  return records::format_offset_page(*r, format.format, q->limit);
}

}  // namespace topics

std::unique_ptr<cli::CommandGroup> cli::make_topics_group() { return cli::group<topics::TopicListArgs>(); }
