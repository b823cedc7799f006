// The JSON codecs of the group's own requests and replies, the automation list among them, and the
// writer of the list's entry, compiled here once.
#include "commands/automations/records.h"

QV_JSON_INSTANTIATE(automations::Created);
QV_JSON_INSTANTIATE(std::vector<automations::AutomationListItem>);
QV_JSON_INSTANTIATE(automations::AutomationListResponse);
QV_JSON_INSTANTIATE_WRITER(automations::AutomationListItem);
QV_JSON_INSTANTIATE_WRITER(automations::AutomationListQuery);
QV_JSON_INSTANTIATE_WRITER(automations::CreateAutomationRequest);
QV_JSON_INSTANTIATE_WRITER(automations::EditAutomationRequest);
