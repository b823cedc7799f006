// The JSON codec of one dataset version as `versions get` shows it, compiled here once.
#include "commands/datasets/versions.h"

QV_JSON_INSTANTIATE(datasets::versions::DatasetVersionDetail);
