// The table, CSV and JSON rendering of event types, compiled once.
#include "commands/event_types/records.h"

QV_RECORD_INSTANTIATE_PRINTER(event_types::EventType);
