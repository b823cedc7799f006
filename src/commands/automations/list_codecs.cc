// The JSON reader of the automation list's entry, compiled here once (its writer, and the codecs of the
// list around it, are in records_codecs.cc).
#include "commands/automations/records.h"

QV_JSON_INSTANTIATE_READER(automations::AutomationListItem);
