// The recording's JSON writer, compiled once.
#include "commands/recordings/records.h"

QV_JSON_INSTANTIATE_WRITER(recordings::Recording);
