// The rendering of one run's detail, compiled here once.
#include "commands/automations/runs.h"

template struct records::Printer<automations::runs::AutomationRunDetail>;
