// The JSON reader of the automation list's entry, compiled here once (its writer, and the codecs of the
// list around it, are in records_codecs.cc).
#include "commands/automations/records.h"

// QV_JSON_INSTANTIATE less the writer.
template struct json::TextReader<automations::AutomationListItem>;
template std::string json::Codec<automations::AutomationListItem>::expecting();
template qv::Result<void, json::Error> json::Codec<automations::AutomationListItem>::read(
    json::Source&, automations::AutomationListItem&);
