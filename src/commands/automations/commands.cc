// `automations add` and `delete`, and the request of add.
#include "commands/automations/commands.h"

#include "cli/message.h"
#include "cli/refusals.h"

namespace automations {
qv::Result<Created, api::ApiError> add_automation(const api::QuorvaneClient& client,
                                                  const CreateAutomationRequest& request) {
  return client.send_json_created<Created>(api::Method::Post, kAutomationsPath, request);
}

void AutomationAddArgs::declare(cli::Declare& d) {
  d.text("--action-prompt", action_prompt, "ACTION_PROMPT", "Instructions the agent follows on every run",
         cli::parse_non_blank)
      .required();
  d.text("--model-selection", model_selection, "MODEL_SELECTION",
         "Model family for the automation's runs: auto (the recommended model), sonnet, or opus (the current "
         "version of that family); default: the organization's default model",
         cli::parse_non_blank);
  d.text("--name", name, "NAME", "Display name (at most 100 characters)", cli::parse_non_blank).required();
  d.project_id(project_id, kAutomationsProjectIdHelp);
}

cli::Outcome AutomationAddArgs::run(const cli::Context& ctx) const {
  auto project = cli::required_project(project_id, ctx, "creating an automation");
  if (!project) return std::move(project).error();
  const CreateAutomationRequest request{std::move(project).value(), name, action_prompt, model_selection};
  auto r = add_automation(ctx.client(), request);
  if (!r) return cli::failure("Failed to create automation", r.error());
  return cli::confirmation("Automation created: {}", r->id);
}

cli::Outcome AutomationDeleteCommand::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(automation_endpoint(automation_id));
  if (!r) return cli::not_found_any("automation", automation_id, "Failed to delete automation", r.error());
  return cli::confirmation("Automation deleted: {}", automation_id);
}

}  // namespace automations
