// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/automations/records.h"
#include "commands/automations/runs.h"
#include "commands/automations/trigger.h"

QV_JSON_INSTANTIATE(automations::AutomationListResponse);
QV_JSON_INSTANTIATE(automations::Created);
QV_JSON_INSTANTIATE(std::vector<automations::AutomationListItem>);
QV_JSON_INSTANTIATE_WRITER(automations::AutomationListQuery);
QV_JSON_INSTANTIATE_WRITER(automations::CreateAutomationRequest);
QV_JSON_INSTANTIATE_WRITER(automations::EditAutomationRequest);
QV_JSON_INSTANTIATE(automations::runs::AutomationRunListResponse);
QV_JSON_INSTANTIATE(std::vector<automations::runs::AutomationRunSummary>);
QV_JSON_INSTANTIATE_WRITER(automations::runs::CreateRunRequest);
QV_JSON_INSTANTIATE_WRITER(automations::runs::RunListQuery);
QV_JSON_INSTANTIATE_WRITER(automations::trigger::AutomationSchedule);
QV_JSON_INSTANTIATE_WRITER(automations::trigger::SetTriggerRequest);
QV_JSON_INSTANTIATE_WRITER(automations::trigger::TriggerConfiguration);
