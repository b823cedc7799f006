// The table printer of one episode of a version comparison, compiled here once (its codec: change_codec.cc).
#include "commands/datasets/episodes.h"

QV_RECORD_INSTANTIATE_PRINTER(datasets::versions::DatasetEpisodeChange);
