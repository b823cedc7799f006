// The `automations` command group as the kit builds it from its subcommand types.
#include "commands/automations/commands.h"
#include "commands/automations/runs_commands.h"
#include "commands/automations/trigger_commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_automations_group() {
  using namespace automations;
  return cli::group<AutomationAddArgs, AutomationDeleteCommand, AutomationEditArgs, AutomationGetCommand,
                    AutomationListArgs, runs::AutomationRunsCommand, trigger::AutomationTriggerCommand>();
}
