// The table, CSV and JSON rendering of a session's recordings, compiled once.
#include "commands/sessions/records.h"

QV_RECORD_INSTANTIATE_PRINTER(sessions::SessionRecording);
