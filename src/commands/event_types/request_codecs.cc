// The JSON writers of the group's requests, compiled here once.
#include "commands/event_types/records.h"

QV_JSON_INSTANTIATE_WRITER(event_types::EventTypeCustomProperty);
QV_JSON_INSTANTIATE_WRITER(event_types::CreateEventTypeRequest);
QV_JSON_INSTANTIATE_WRITER(event_types::EditEventTypeRequest);
