// The printable version records, compiled here once.
#include "commands/datasets/episodes.h"
#include "commands/datasets/versions.h"

QV_RECORD_INSTANTIATE(datasets::versions::DatasetEpisodeChange);
QV_RECORD_INSTANTIATE(datasets::versions::DatasetVersion);
QV_RECORD_INSTANTIATE(datasets::versions::DatasetVersionDetail);
