// The JSON reader of one run's detail, compiled here once (its writer is in run_writers.cc).
#include "commands/automations/runs.h"

// QV_JSON_INSTANTIATE less the writer.
template struct json::TextReader<automations::runs::AutomationRunDetail>;
template std::string json::Codec<automations::runs::AutomationRunDetail>::expecting();
template qv::Result<void, json::Error> json::Codec<automations::runs::AutomationRunDetail>::read(
    json::Source&, automations::runs::AutomationRunDetail&);
