// `sessions get`: one session as its detail block.
#include "commands/sessions/commands.h"

#include <fmt/core.h>

#include "cli/message.h"
#include "output.h"

namespace sessions {
namespace {

// "Label:" padded to the block's value column.
void block_line(std::string& out, std::string_view label, std::string_view value) {
  out += fmt::format("{:<12}{}\n", label, value);
}

// The detail block of `sessions get`, every server text made safe for the terminal.
cli::Outcome session_outcome(const Session& s) {
  using output::escape_terminal_text;
  std::string out;
  block_line(out, "ID:", escape_terminal_text(s.id));
  block_line(out, "Key:", escape_terminal_text(s.key));
  block_line(out, "Project ID:", escape_terminal_text(s.project_id));
  if (s.device) {
    block_line(out, "Device:",
               fmt::format("{} ({})", escape_terminal_text(s.device->name), escape_terminal_text(s.device->id)));
  }
  block_line(out, "Created At:", escape_terminal_text(s.created_at));
  block_line(out, "Updated At:", escape_terminal_text(s.updated_at));
  std::vector<std::string> ids;
  for (const SessionRecording& r : s.recordings) ids.push_back(r.id);
  block_line(out, "Recordings:", s.recordings.empty() ? "(none)" : cli::terminal_safe_join(ids, ", "));
  if (s.properties) block_line(out, "Properties:", escape_terminal_text(s.properties_cell()));
  return cli::Outcome::success(std::move(out), {});
}

}  // namespace

cli::Outcome SessionGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Session>(session_path(session), project_query(project_id, ctx));
  if (!r) return cli::failure_for(kResource, session, "Failed to get session", r.error());
  return session_outcome(*r);
}

}  // namespace sessions
