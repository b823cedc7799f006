// `sessions recordings list`, `add` and `remove`: the recordings a session holds.
#include <fmt/core.h>

#include "cli/message.h"
#include "commands/sessions/commands.h"
#include "output.h"

namespace sessions {
namespace {

// Moves RECORDING into the session (add) or out of it.
cli::Outcome patch_session_recordings(const cli::Context& ctx, const SessionRecordingMutationArgs& args, bool add) {
  PatchSessionRecordingsRequest body;
  (add ? body.add_recording_ids : body.remove_recording_ids).push_back(args.recording);
  // Any JSON reply will do, but it must be JSON: an empty body is not a confirmation.
  auto r = ctx.client().patch<json::Any>(session_path(args.session), project_query(args.project_id, ctx), body);
  if (!r) {
    return cli::failure(fmt::format("Failed to {} recording {} session", add ? "add" : "remove", add ? "to" : "from"),
                        r.error());
  }
  return cli::confirmation("Recording {} {} session", args.recording, add ? "added to" : "removed from");
}

}  // namespace

cli::Outcome SessionRecordingAddArgs::run(const cli::Context& ctx) const {
  return patch_session_recordings(ctx, *this, true);
}

cli::Outcome SessionRecordingRemoveArgs::run(const cli::Context& ctx) const {
  return patch_session_recordings(ctx, *this, false);
}

cli::Outcome SessionRecordingListArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Session>(session_path(session), project_query(project_id, ctx));
  if (!r) return cli::failure_for(kResource, session, "Failed to list session recordings", r.error());
  if (r->recordings.empty()) return cli::Outcome::success("No recordings in this session.\n", {});
  return records::format_output(r->recordings, output::Format::table);
}

}  // namespace sessions
