// The trigger record's rendering and its schedule cell, compiled here once.
#include "commands/automations/trigger.h"

#include <fmt/core.h>

namespace automations::trigger {

std::string AutomationTrigger::schedule_cell(const std::optional<AutomationSchedule>& schedule) {
  return schedule ? fmt::format("{} from {}", schedule->cadence, schedule->anchor) : std::string();
}

}  // namespace automations::trigger

QV_RECORD_INSTANTIATE_PRINTER(automations::trigger::AutomationTrigger);
