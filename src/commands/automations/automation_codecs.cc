// The JSON codecs of the automation and its permissions, compiled here once.
#include "commands/automations/records.h"

QV_JSON_INSTANTIATE(automations::Automation);
QV_JSON_INSTANTIATE(automations::AutomationPermissions);
