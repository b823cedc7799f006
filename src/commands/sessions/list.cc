// `sessions list`: the recording window, the project and the page of sessions.
#include "commands/sessions/commands.h"

#include <utility>

#include "records/time_range.h"

namespace sessions {

cli::Outcome SessionListArgs::run(const cli::Context& ctx) const {
  SessionListQuery q = query;
  auto window = records::parse_time_range(q.start, q.end);
  if (!window) return cli::refusal(window.error());
  q.start = std::move(window->first);
  q.end = std::move(window->second);
  q.project_id = cli::project_or_default(project_id, ctx);
  auto r = ctx.client().get<std::vector<Session>>(kCollection, q);
  if (!r) return cli::failure("Failed to list sessions", r.error());
  return records::format_offset_page(*r, format.format, q.limit);
}

}  // namespace sessions
