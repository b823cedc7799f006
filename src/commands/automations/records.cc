// The path of one automation, and the group's records compiled once.
#include "commands/automations/records.h"

#include "api/url.h"

namespace automations {

// Encoding the id keeps it inside one segment: "a b/c" gives "/v1/automations/a%20b%2Fc", where a
// raw slash would address a different path. The prefix repeats kAutomationsPath plus a slash, so
// the two must change together.
std::string automation_endpoint(std::string_view automation_id) {
  return "/v1/automations/" + url::encode_path_segment(automation_id);
}

}  // namespace automations

QV_RECORD_INSTANTIATE(automations::Automation);
QV_RECORD_INSTANTIATE(automations::AutomationListItem);
QV_JSON_INSTANTIATE(automations::AutomationPermissions);
QV_JSON_INSTANTIATE(automations::AutomationListResponse);
QV_JSON_INSTANTIATE(automations::Created);
QV_JSON_INSTANTIATE(std::vector<automations::AutomationListItem>);
QV_JSON_INSTANTIATE_WRITER(automations::AutomationListQuery);
QV_JSON_INSTANTIATE_WRITER(automations::CreateAutomationRequest);
QV_JSON_INSTANTIATE_WRITER(automations::EditAutomationRequest);
