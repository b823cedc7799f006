// The JSON codecs of the dataset list and create exchanges, compiled here once.
#include "commands/datasets/queries.h"
#include "commands/datasets/records.h"

QV_JSON_INSTANTIATE(datasets::CreateDatasetResponse);
QV_JSON_INSTANTIATE(std::vector<datasets::Dataset>);
QV_JSON_INSTANTIATE_WRITER(datasets::DatasetListQuery);
