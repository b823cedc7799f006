// The rendering of the automation list's entry, compiled here once.
#include "commands/automations/records.h"

template struct records::Printer<automations::AutomationListItem>;
