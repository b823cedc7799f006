// The rendering of the run list's summary, compiled here once.
#include "commands/automations/runs.h"

template struct records::Printer<automations::runs::AutomationRunSummary>;
