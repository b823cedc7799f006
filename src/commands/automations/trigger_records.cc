// The printable trigger record, compiled here once.
#include "commands/automations/trigger.h"

QV_RECORD_INSTANTIATE(automations::trigger::AutomationTrigger);
