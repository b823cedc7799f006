// `automations get`.
#include "commands/automations/commands.h"

#include "cli/refusals.h"

namespace automations {

// The id goes through automation_endpoint, so a slash in it cannot change the path; a failed call
// returns before anything is formatted.
cli::Outcome AutomationGetCommand::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Automation>(automation_endpoint(automation_id));
  if (!r) return cli::not_found_any("automation", automation_id, "Failed to get automation", r.error());
  return records::format_record(*r, format.format);
}

}  // namespace automations
