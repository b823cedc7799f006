// The JSON codecs of the dataset episode exchanges, compiled here once.
#include "commands/datasets/episodes.h"
#include "commands/datasets/queries.h"
#include "commands/datasets/records.h"

QV_JSON_INSTANTIATE(datasets::DatasetEpisodeListResponse);
QV_JSON_INSTANTIATE(datasets::EpisodesPatchResponse);
QV_JSON_INSTANTIATE(std::vector<datasets::DatasetEpisode>);
QV_JSON_INSTANTIATE_WRITER(datasets::DatasetEpisodeListQuery);
