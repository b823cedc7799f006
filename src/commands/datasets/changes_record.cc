// The table printer of one episode of a version comparison, compiled here once (its codec: change_codec.cc).
#include "commands/datasets/episodes.h"

template struct records::Printer<datasets::versions::DatasetEpisodeChange>;
