// `sessions recordings list`: the recordings of one session as a table.
#include "commands/sessions/commands.h"

#include "output.h"

namespace sessions {

cli::Outcome SessionRecordingListArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Session>(session_path(session), project_query(project_id, ctx));
  if (!r) return cli::failure_for(kResource, session, "Failed to list session recordings", r.error());
  if (r->recordings.empty()) return cli::Outcome::success("No recordings in this session.\n", {});
  return records::format_output(r->recordings, output::Format::table);
}

}  // namespace sessions
