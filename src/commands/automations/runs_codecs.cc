// The JSON codecs of what a run's summary and detail share, and of the run requests, compiled here once.
#include "commands/automations/runs.h"

QV_JSON_INSTANTIATE(automations::runs::TriggerSource);
QV_JSON_INSTANTIATE(automations::runs::TokenUsage);
QV_JSON_INSTANTIATE_WRITER(automations::runs::CreateRunRequest);
QV_JSON_INSTANTIATE_WRITER(automations::runs::RunListQuery);
