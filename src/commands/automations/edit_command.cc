// `automations edit` and its request.
#include "commands/automations/commands.h"

#include "cli/message.h"
#include "cli/refusals.h"

namespace automations {

// The patch carries an empty query and puts the whole change in the body; the reply is read as a
// full Automation, which is where run() gets the id it prints.
qv::Result<Automation, api::ApiError> edit_automation(const api::QuorvaneClient& client, std::string_view automation_id,
                                                      const EditAutomationRequest& request) {
  return client.patch<Automation>(automation_endpoint(automation_id), api::Query{}, request);
}

void AutomationEditArgs::declare(cli::Declare& d) {
  d.positional("AUTOMATION_ID", automation_id, "", cli::parse_id);
  d.text("--action-prompt", action_prompt, "ACTION_PROMPT", "New instructions the agent follows on every run",
         cli::parse_non_blank);
  // Both option handles are kept so that the exclusion below can name them: a clear and a new
  // value contradict each other, and request() would let the clear win silently.
  cli::Arg clear = d.plain_flag("--clear-model-selection", clear_model_selection,
                                "Clear the saved model family, so runs use the organization's default model");
  cli::Arg model = d.text("--model-selection", model_selection, "MODEL_SELECTION",
                          "New model family for the automation's runs: auto (the recommended model), sonnet, or "
                          "opus (the current version of that family)",
                          cli::parse_non_blank);
  clear.excludes(model);
  d.text("--name", name, "NAME", "New display name (at most 100 characters)", cli::parse_non_blank);
}

// Options that were not given stay empty here, and their keys are then left out of the body.
EditAutomationRequest AutomationEditArgs::request() const {
  EditAutomationRequest r;
  r.name = name;
  r.action_prompt = action_prompt;
  if (clear_model_selection) {
    // This fills the outer optional with an empty inner one, which is written as
    // "modelSelection":null. Assigning std::nullopt instead would leave the outer one empty and
    // drop the key, so nothing would be cleared.
    r.model_selection = ModelSelectionChange();
  } else if (model_selection) {
    r.model_selection = ModelSelectionChange(*model_selection);
  }
  return r;
}

cli::Outcome AutomationEditArgs::run(const cli::Context& ctx) const {
  const EditAutomationRequest body = request();
  // Stops before any request is sent when no option was given.
  if (body.empty()) return cli::nothing_to_update();
  auto r = edit_automation(ctx.client(), automation_id, body);
  if (!r) return cli::not_found_any("automation", automation_id, "Failed to edit automation", r.error());
  return cli::confirmation("Automation updated: {}", r->id);
}

}  // namespace automations
