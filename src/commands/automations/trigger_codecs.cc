// The JSON codecs of the trigger record, its schedule and configuration, and the body that replaces it,
// compiled here once.
#include "commands/automations/trigger.h"

QV_JSON_INSTANTIATE(automations::trigger::AutomationSchedule);
QV_JSON_INSTANTIATE(automations::trigger::TriggerConfiguration);
QV_JSON_INSTANTIATE(automations::trigger::AutomationTrigger);
QV_JSON_INSTANTIATE_WRITER(automations::trigger::SetTriggerRequest);
