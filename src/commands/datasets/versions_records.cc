// The printable dataset version record, compiled here once.
#include "commands/datasets/versions.h"

QV_RECORD_INSTANTIATE(datasets::versions::DatasetVersion);
