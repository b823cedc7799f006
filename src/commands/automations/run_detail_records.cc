// The rendering of one run's detail, compiled here once.
#include "commands/automations/runs.h"

QV_RECORD_INSTANTIATE_PRINTER(automations::runs::AutomationRunDetail);
