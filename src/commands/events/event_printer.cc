// The table, CSV and JSON rendering of events, compiled once.
#include "commands/events/records.h"

template struct records::Printer<events::Event>;
