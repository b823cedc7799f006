// The printable record of one episode of a version comparison, compiled here once.
#include "commands/datasets/episodes.h"

QV_RECORD_INSTANTIATE(datasets::versions::DatasetEpisodeChange);
