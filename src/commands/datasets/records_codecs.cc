// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/datasets/commands.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"

QV_JSON_INSTANTIATE(datasets::CreateDatasetResponse);
QV_JSON_INSTANTIATE(std::vector<datasets::Dataset>);
QV_JSON_INSTANTIATE_WRITER(datasets::DatasetListQuery);
