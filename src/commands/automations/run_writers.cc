// The JSON writers of the run summary and detail, which `--format json` prints, compiled here once.
#include "commands/automations/runs.h"

QV_JSON_INSTANTIATE_WRITER(automations::runs::AutomationRunSummary);
QV_JSON_INSTANTIATE_WRITER(automations::runs::AutomationRunDetail);
