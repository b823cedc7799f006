// The JSON codecs of the version list, commit and discard exchanges, compiled here once.
#include "commands/datasets/queries.h"
#include "commands/datasets/versions.h"

QV_JSON_INSTANTIATE(datasets::versions::CommitResponse);
QV_JSON_INSTANTIATE(datasets::versions::DiscardResponse);
QV_JSON_INSTANTIATE(datasets::versions::DatasetVersionListResponse);
QV_JSON_INSTANTIATE(std::vector<datasets::versions::DatasetVersion>);
QV_JSON_INSTANTIATE_WRITER(datasets::CompareQuery);
QV_JSON_INSTANTIATE_WRITER(datasets::VersionListQuery);
