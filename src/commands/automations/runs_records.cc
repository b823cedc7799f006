// The rendering of the run list's summary, compiled here once.
#include "commands/automations/runs.h"

QV_RECORD_INSTANTIATE_PRINTER(automations::runs::AutomationRunSummary);
