// The pending-import record's codecs and table, compiled once, with the group's exchanges.
#include "commands/pending_imports/records.h"

QV_RECORD_INSTANTIATE(pending_imports::PendingImport);

QV_JSON_INSTANTIATE(std::vector<pending_imports::PendingImport>);
QV_JSON_INSTANTIATE_WRITER(pending_imports::ImportErrorListQuery);
QV_JSON_INSTANTIATE_WRITER(pending_imports::PendingImportListQuery);
