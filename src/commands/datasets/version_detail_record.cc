// The table printer of one dataset version as `versions get` shows it, compiled here once (its codec:
// version_detail_codec.cc).
#include "commands/datasets/versions.h"

QV_RECORD_INSTANTIATE_PRINTER(datasets::versions::DatasetVersionDetail);
