// The JSON reader of one run's detail, compiled here once (its writer is in run_writers.cc).
#include "commands/automations/runs.h"

QV_JSON_INSTANTIATE_READER(automations::runs::AutomationRunDetail);
