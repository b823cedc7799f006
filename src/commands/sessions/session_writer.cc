// The session's JSON writer, compiled once.
#include "commands/sessions/records.h"

QV_JSON_INSTANTIATE_WRITER(sessions::Session);
