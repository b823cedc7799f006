// `automations runs get`.
#include "commands/automations/runs_commands.h"

#include "cli/message.h"

namespace automations::runs {

// Binds the run ID and output format, then fetches that run and prints it; an error reply becomes
// a message that names the ID or the failed action.
void AutomationRunGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("RUN_ID", run_id, "", cli::parse_id);
}

cli::Outcome AutomationRunGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<AutomationRunDetail>(run_endpoint(run_id));
  if (!r) return cli::not_found_any("automation run", run_id, "Failed to get automation run", r.error());
  return records::format_record(*r, format.format);
}

}  // namespace automations::runs
