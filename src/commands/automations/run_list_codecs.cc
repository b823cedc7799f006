// The JSON reader of the run list and its summaries, compiled here once (the summary's writer is in
// run_writers.cc).
#include "commands/automations/runs.h"

QV_JSON_INSTANTIATE_READER(automations::runs::AutomationRunSummary);
QV_JSON_INSTANTIATE(std::vector<automations::runs::AutomationRunSummary>);
QV_JSON_INSTANTIATE(automations::runs::AutomationRunListResponse);
