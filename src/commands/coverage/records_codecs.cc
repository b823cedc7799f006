// The JSON codecs of the group's records, requests, queries and replies, compiled here once.
#include "commands/coverage/records.h"

QV_JSON_INSTANTIATE(coverage::Coverage);
QV_JSON_INSTANTIATE(std::vector<coverage::Coverage>);
QV_JSON_INSTANTIATE_WRITER(coverage::CoverageListQuery);
