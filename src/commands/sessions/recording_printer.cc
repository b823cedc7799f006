// The table, CSV and JSON rendering of a session's recordings, compiled once.
#include "commands/sessions/records.h"

template struct records::Printer<sessions::SessionRecording>;
