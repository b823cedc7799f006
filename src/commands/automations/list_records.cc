// The rendering of the automation list's entry, compiled here once.
#include "commands/automations/records.h"

QV_RECORD_INSTANTIATE_PRINTER(automations::AutomationListItem);
