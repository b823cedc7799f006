// `sessions recordings add` and `remove`: one recording moved into or out of a session.
#include "commands/sessions/commands.h"

#include <fmt/core.h>

#include "cli/message.h"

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

}  // namespace sessions
