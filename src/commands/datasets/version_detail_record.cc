// The printable record of one dataset version as `versions get` shows it, compiled here once.
#include "commands/datasets/versions.h"

QV_RECORD_INSTANTIATE(datasets::versions::DatasetVersionDetail);
