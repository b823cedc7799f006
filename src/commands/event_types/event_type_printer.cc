// The table, CSV and JSON rendering of event types, compiled once.
#include "commands/event_types/records.h"

template struct records::Printer<event_types::EventType>;
