#include "commands/automations/records.h"
#include "commands/automations/trigger.h"
#include "commands/automations/runs.h"

#include <fmt/core.h>

#include "api/url.h"
#include "cli/message.h"

namespace automations {

void AutomationIdArgs::declare(cli::Declare& d) {
  d.positional("AUTOMATION_ID", automation_id, "", cli::parse_id);
}

void AutomationGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("AUTOMATION_ID", automation_id, "", cli::parse_id);
}

std::string automation_endpoint(std::string_view automation_id) {
  return "/v1/automations/" + url::encode_path_segment(automation_id);
}

qv::Result<std::string, cli::Outcome> required_project_id(const cli::Context& ctx,
                                                          const std::optional<std::string>& project_id,
                                                          std::string_view context) {
  // An explicit empty value is a mistake to report, never a reason to use the default.
  if (project_id) {
    if (!project_id->empty()) return *project_id;
  } else if (!ctx.default_project_id().empty()) {
    return ctx.default_project_id();
  }
  return qv::fail(cli::refusal(fmt::format("--project-id is required when {}", context)));
}

}  // namespace automations

QV_RECORD_INSTANTIATE(automations::Automation);
QV_RECORD_INSTANTIATE(automations::AutomationListItem);

QV_RECORD_INSTANTIATE(automations::runs::AutomationRunSummary);
QV_RECORD_INSTANTIATE(automations::runs::AutomationRunDetail);

QV_RECORD_INSTANTIATE(automations::trigger::AutomationTrigger);
