// The printable run records, compiled here once.
#include "commands/automations/runs.h"

QV_RECORD_INSTANTIATE(automations::runs::AutomationRunSummary);
QV_RECORD_INSTANTIATE(automations::runs::AutomationRunDetail);
