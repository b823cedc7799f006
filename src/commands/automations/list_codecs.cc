// The JSON codecs of the automation list and its entries, compiled here once.
#include "commands/automations/records.h"

QV_JSON_INSTANTIATE(automations::AutomationListItem);
QV_JSON_INSTANTIATE(std::vector<automations::AutomationListItem>);
QV_JSON_INSTANTIATE(automations::AutomationListResponse);
