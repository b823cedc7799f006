// The JSON reader of the automation list and its entries, compiled here once (the entry's writer is in
// records_codecs.cc).
#include "commands/automations/records.h"

// The entry's reader alone: QV_JSON_INSTANTIATE less the writer.
template struct json::TextReader<automations::AutomationListItem>;
template std::string json::Codec<automations::AutomationListItem>::expecting();
template qv::Result<void, json::Error> json::Codec<automations::AutomationListItem>::read(
    json::Source&, automations::AutomationListItem&);
QV_JSON_INSTANTIATE(std::vector<automations::AutomationListItem>);
QV_JSON_INSTANTIATE(automations::AutomationListResponse);
