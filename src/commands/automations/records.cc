// The automation's rendering, compiled here once, and the arguments and path every automations command
// shares.
#include "commands/automations/records.h"

#include "api/url.h"

namespace automations {

void AutomationIdArgs::declare(cli::Declare& d) { d.positional("AUTOMATION_ID", automation_id, "", cli::parse_id); }

void AutomationGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("AUTOMATION_ID", automation_id, "", cli::parse_id);
}

std::string automation_endpoint(std::string_view automation_id) {
  return "/v1/automations/" + url::encode_path_segment(automation_id);
}

}  // namespace automations

QV_RECORD_INSTANTIATE_PRINTER(automations::Automation);
