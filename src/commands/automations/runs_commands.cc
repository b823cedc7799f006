// `automations runs` add and delete.
#include "commands/automations/runs_commands.h"

#include "cli/message.h"
#include "commands/automations/records.h"

namespace automations::runs {
namespace {

// Starts a run with a POST or deletes one by its ID, then prints a confirmation or an error line.
// Both commands bind their arguments in `declare` and work from those fields in `run`. The delete
// puts its ID in the path, while a start sends the automation ID in the body.
constexpr std::string_view kRuns = "/v1/automations/runs";

}  // namespace

void AutomationRunAddArgs::declare(cli::Declare& d) {
  d.positional("AUTOMATION_ID", automation_id, "", cli::parse_id);
  d.text("--run-prompt", run_prompt, "RUN_PROMPT",
         "Instructions for this run, which may reference recordings or other resources (required for members "
         "and personal access tokens; omit with an organization API key)",
         cli::parse_non_blank);
}

cli::Outcome AutomationRunAddArgs::run(const cli::Context& ctx) const {
  const CreateRunRequest request{automation_id, run_prompt};
  // Sent once: a POST is never retried, so a run is never started twice.
  auto r = ctx.client().send_json_created<Created>(api::Method::Post, kRuns, request);
  // A 404 is reported against the automation, as the ID given was its own and there is no run yet.
  if (!r) return cli::not_found_any("automation", automation_id, "Failed to start automation run", r.error());
  return cli::confirmation("Automation run created: {0}\nRun quorvane automations runs get {0} to follow its progress.",
                           r->id);
}

void AutomationRunIdArgs::declare(cli::Declare& d) { d.positional("RUN_ID", run_id, "", cli::parse_id); }

cli::Outcome AutomationRunIdArgs::run(const cli::Context& ctx) const {
  // Nothing from a successful reply is used, so an empty body is enough.
  auto r = ctx.client().delete_(run_endpoint(run_id));
  if (!r) return cli::not_found_any("automation run", run_id, "Failed to delete automation run", r.error());
  return cli::confirmation("Automation run deleted: {}", run_id);
}

}  // namespace automations::runs
