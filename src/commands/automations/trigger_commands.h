// `automations trigger`: delete, get and set of an automation's trigger.
#pragma once

#include <optional>
#include <string>

#include "cli/kit.h"
#include "commands/automations/records.h"
#include "commands/automations/trigger.h"

namespace automations::trigger {

// Declares the three subcommands that delete, read and replace an automation's trigger, plus the
// group type that lists them for the kit. Delete and get inherit their arguments from shared bases
// and add just a run. Set owns its fields: declare binds the flags to them, parsing fills them,
// and run, which is const, turns them into a request, so declare and parsing must come first.
struct TriggerDeleteCommand : AutomationIdArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete an automation's trigger, so it runs only on demand"};
  cli::Outcome run(const cli::Context& ctx) const;
};

struct TriggerGetCommand : AutomationGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get an automation's trigger"};
  cli::Outcome run(const cli::Context& ctx) const;
};

struct AutomationTriggerSetArgs {
  static constexpr cli::CommandInfo command{
      "set", "Replace an automation's trigger",
      "Replace an automation's trigger with a new definition.\n\nA clock.updated trigger runs on a "
      "schedule and requires --schedule-cadence and --schedule-anchor; other event types do not accept "
      "a schedule. --event-type-id applies only to event.created and event.updated triggers."};
  std::string automation_id;
  // Unset, true and false give three different bodies. When unset, the key is left out, as in
  // {"eventType":"e"}.
  std::optional<bool> enabled;
  std::string event_type;
  std::optional<std::string> event_type_id;
  std::optional<std::string> schedule_anchor;
  std::optional<std::string> schedule_cadence;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct AutomationTriggerCommand {
  static constexpr cli::CommandInfo command{"trigger", "Get, set, or delete the trigger that starts an automation"};
  using subcommands = cli::subcommands<TriggerDeleteCommand, TriggerGetCommand, AutomationTriggerSetArgs>;
};

}  // namespace automations::trigger
