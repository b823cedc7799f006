// The JSON codecs of the compare, restore and clone replies, compiled here once.
#include "commands/datasets/episodes.h"
#include "commands/datasets/versions.h"

QV_JSON_INSTANTIATE(datasets::versions::ClonedDataset);
QV_JSON_INSTANTIATE(datasets::versions::DatasetChangesetResponse);
QV_JSON_INSTANTIATE(datasets::versions::RestoreResponse);
QV_JSON_INSTANTIATE(std::vector<datasets::versions::DatasetEpisodeChange>);
