// The JSON reader of the run list and its summaries, compiled here once (the summary's writer is in
// run_writers.cc).
#include "commands/automations/runs.h"

// The summary's reader alone: QV_JSON_INSTANTIATE less the writer.
template struct json::TextReader<automations::runs::AutomationRunSummary>;
template std::string json::Codec<automations::runs::AutomationRunSummary>::expecting();
template qv::Result<void, json::Error> json::Codec<automations::runs::AutomationRunSummary>::read(
    json::Source&, automations::runs::AutomationRunSummary&);
QV_JSON_INSTANTIATE(std::vector<automations::runs::AutomationRunSummary>);
QV_JSON_INSTANTIATE(automations::runs::AutomationRunListResponse);
