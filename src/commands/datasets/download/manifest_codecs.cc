// The JSON codec of the download manifest, compiled here once.
#include "commands/datasets/download/manifest_records.h"

QV_JSON_INSTANTIATE(datasets::download::Manifest);
