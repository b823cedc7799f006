// The `automations` handlers, their options and the group's factory.
#include "commands/automations/commands.h"

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/automations/runs.h"
#include "commands/automations/trigger.h"

namespace automations {

void AutomationIdArgs::declare(cli::Declare& d) { d.positional("AUTOMATION_ID", automation_id, "", cli::parse_id); }

void AutomationGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("AUTOMATION_ID", automation_id, "", cli::parse_id);
}

void AutomationAddArgs::declare(cli::Declare& d) {
  d.text("--action-prompt", action_prompt, "ACTION_PROMPT", "Instructions the agent follows on every run",
         cli::parse_non_blank)
      .required();
  // Checked only for being non-blank, not against the families in the help text: `gpt` is sent as
  // given and the server decides. When the option is absent the field is left out of the body.
  d.text("--model-selection", model_selection, "MODEL_SELECTION",
         "Model family for the automation's runs: auto (the recommended model), sonnet, or opus (the current "
         "version of that family); default: the organization's default model",
         cli::parse_non_blank);
  d.text("--name", name, "NAME", "Display name (at most 100 characters)", cli::parse_non_blank).required();
  d.project_id(project_id, kAutomationsProjectIdHelp);
}

cli::Outcome AutomationAddArgs::run(const cli::Context& ctx) const {
  // Settled before anything is sent, so a missing or blank project ends the command without a
  // request.
  auto project = cli::required_project(project_id, ctx, "creating an automation");
  if (!project) return std::move(project).error();
  const CreateAutomationRequest request{std::move(project).value(), name, action_prompt, model_selection};
  auto r = ctx.client().send_json_created<Created>(api::Method::Post, kAutomationsPath, request);
  // A 404 here is about something other than an automation, such as the project, so the server's
  // own text is kept instead of a not-found line.
  if (!r) return cli::failure("Failed to create automation", r.error());
  return cli::confirmation("Automation created: {}", r->id);
}

cli::Outcome AutomationDeleteCommand::run(const cli::Context& ctx) const {
  // The reply body is not decoded, which is why the confirmation below repeats the ID from the
  // command line.
  auto r = ctx.client().delete_(automation_endpoint(automation_id));
  if (!r) return cli::not_found_any("automation", automation_id, "Failed to delete automation", r.error());
  return cli::confirmation("Automation deleted: {}", automation_id);
}

void AutomationEditArgs::declare(cli::Declare& d) {
  d.positional("AUTOMATION_ID", automation_id, "", cli::parse_id);
  d.text("--action-prompt", action_prompt, "ACTION_PROMPT", "New instructions the agent follows on every run",
         cli::parse_non_blank);
  cli::Arg clear = d.plain_flag("--clear-model-selection", clear_model_selection,
                                "Clear the saved model family, so runs use the organization's default model");
  cli::Arg model = d.text("--model-selection", model_selection, "MODEL_SELECTION",
                          "New model family for the automation's runs: auto (the recommended model), sonnet, or "
                          "opus (the current version of that family)",
                          cli::parse_non_blank);
  // The parser refuses the two together, so request() is not asked to both clear and set the
  // model.
  clear.excludes(model);
  d.text("--name", name, "NAME", "New display name (at most 100 characters)", cli::parse_non_blank);
}

// Fields that were not given stay unset and are left out of the JSON, so the server keeps their
// saved values.
EditAutomationRequest AutomationEditArgs::request() const {
  EditAutomationRequest r;
  r.name = name;
  r.action_prompt = action_prompt;
  // Three outcomes: the flag sends `"modelSelection":null`, a value sends that value, and neither
  // leaves the key out. The flag is tested first, so it would win if both members were set
  // directly.
  if (clear_model_selection) {
    r.model_selection = ModelSelectionChange();
  } else if (model_selection) {
    r.model_selection = ModelSelectionChange(*model_selection);
  }
  return r;
}

cli::Outcome AutomationEditArgs::run(const cli::Context& ctx) const {
  const EditAutomationRequest body = request();
  // With just the ID given there is no change to send; the command fails here without a request.
  if (body.empty()) return cli::nothing_to_update();
  auto r = ctx.client().patch<Automation>(automation_endpoint(automation_id), api::Query{}, body);
  if (!r) return cli::not_found_any("automation", automation_id, "Failed to edit automation", r.error());
  // Shows the ID from the reply, not the argument: editing `x/y` prints `a1` if that is what the
  // server returned.
  return cli::confirmation("Automation updated: {}", r->id);
}

cli::Outcome AutomationGetCommand::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Automation>(automation_endpoint(automation_id));
  if (!r) return cli::not_found_any("automation", automation_id, "Failed to get automation", r.error());
  return records::format_record(*r, format.format);
}

void AutomationListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.limit(limit);
  d.offset(offset, "Number of items to skip before returning the results", 0);
  d.project_id(project_id, kAutomationsProjectIdHelp);
}

cli::Outcome AutomationListArgs::run(const cli::Context& ctx) const {
  auto project = cli::required_project(project_id, ctx, "listing automations");
  if (!project) return std::move(project).error();
  // Defaults are filled in here, so the query holds concrete numbers. With neither option the
  // request carries limit=50, and an offset of 0 does not appear in the URL.
  const AutomationListQuery query{std::move(project).value(), limit.value_or(cli::kDefaultListLimit),
                                  offset.value_or(0)};
  auto r = ctx.client().get<AutomationListResponse>(kAutomationsPath, query);
  if (!r) return cli::failure("Failed to list automations", r.error());
  // Takes the limit from the query, not the option, so the paging hint also works with the
  // default. The hint depends on a full page: 2 rows under limit 2 print it, 2 rows under limit 3
  // do not.
  return records::format_offset_page(r->automations, format.format, query.limit);
}

}  // namespace automations

std::unique_ptr<cli::CommandGroup> cli::make_automations_group() {
  using namespace automations;
  // A new subcommand must be added to this list to be reachable. The last two are nested groups
  // that bring their own subcommands.
  return cli::group<AutomationAddArgs, AutomationDeleteCommand, AutomationEditArgs, AutomationGetCommand,
                    AutomationListArgs, runs::AutomationRunsCommand, trigger::AutomationTriggerCommand>();
}
