// The JSON codec of a dataset, compiled here once.
#include "commands/datasets/records.h"

QV_JSON_INSTANTIATE(datasets::Dataset);
