// The table, CSV and JSON rendering of events, compiled once.
#include "commands/events/records.h"

QV_RECORD_INSTANTIATE_PRINTER(events::Event);
