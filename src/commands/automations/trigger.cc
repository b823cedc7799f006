// `automations trigger` delete and get, and the trigger's path.
#include "commands/automations/trigger.h"

#include "api/url.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/automations/trigger_commands.h"

namespace automations::trigger {
namespace {

// Any 404 of the trigger's endpoint: the automation is missing or has no trigger.
constexpr std::string_view kNoTrigger = "Automation {} not found, or it has no trigger";

}  // namespace

std::string trigger_endpoint(std::string_view automation_id) {
  return "/v1/automations/" + url::encode_path_segment(automation_id) + "/trigger";
}

cli::Outcome TriggerDeleteCommand::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(trigger_endpoint(automation_id));
  if (!r) {
    if (cli::is_not_found(r.error())) return cli::failure_line(kNoTrigger, automation_id);
    return cli::failure("Failed to delete automation trigger", r.error());
  }
  return cli::confirmation("Trigger deleted for automation {}", automation_id);
}

cli::Outcome TriggerGetCommand::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<AutomationTrigger>(trigger_endpoint(automation_id));
  if (!r) {
    if (cli::is_not_found(r.error())) return cli::failure_line(kNoTrigger, automation_id);
    return cli::failure("Failed to get automation trigger", r.error());
  }
  return records::format_record(*r, format.format);
}

}  // namespace automations::trigger
