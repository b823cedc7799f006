// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/pending_imports/records.h"

QV_JSON_INSTANTIATE(std::vector<pending_imports::PendingImport>);
QV_JSON_INSTANTIATE_WRITER(pending_imports::ImportErrorListQuery);
QV_JSON_INSTANTIATE_WRITER(pending_imports::PendingImportListQuery);
