// The JSON codec of one episode of a version comparison, compiled here once.
#include "commands/datasets/episodes.h"

QV_JSON_INSTANTIATE(datasets::versions::DatasetEpisodeChange);
