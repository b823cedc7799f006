// The record codecs and rendering of the group, compiled once.
#include "commands/pending_imports/records.h"

QV_RECORD_INSTANTIATE(pending_imports::PendingImport);
