// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/events/commands.h"
#include "commands/events/records.h"

QV_JSON_INSTANTIATE(events::CreateEventResponse);
QV_JSON_INSTANTIATE(std::vector<events::Event>);
QV_JSON_INSTANTIATE_WRITER(events::CreateEventRequest);
QV_JSON_INSTANTIATE_WRITER(events::EventListQuery);
QV_JSON_INSTANTIATE_WRITER(events::EventPatch);
