// The JSON codec of a dataset episode, compiled here once.
#include "commands/datasets/episodes.h"

QV_JSON_INSTANTIATE(datasets::DatasetEpisode);
