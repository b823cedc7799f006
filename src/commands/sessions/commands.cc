// `sessions delete`, and the helpers the session subcommands share.
#include "commands/sessions/commands.h"

#include "cli/message.h"

namespace sessions {

cli::Outcome properties_refused(std::string_view label, const std::string& message) {
  return cli::failure_line("{}: {}", label, message);
}

ProjectQuery project_query(const std::optional<std::string>& project_id, const cli::Context& ctx) {
  return ProjectQuery{cli::project_or_default(project_id, ctx)};
}

cli::Outcome SessionDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_with_query(session_path(session), project_query(project_id, ctx));
  if (!r) return cli::failure_for(kResource, session, "Failed to delete session", r.error());
  return cli::confirmation("Session deleted: {}", session);
}

}  // namespace sessions
