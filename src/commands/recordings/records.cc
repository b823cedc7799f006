// The recording's JSON reader, compiled once; its writer is in recording_writer.cc.
#include "commands/recordings/records.h"

QV_JSON_INSTANTIATE_READER(recordings::Recording);
