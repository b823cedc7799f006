// The record codecs and rendering of the group, compiled once.
#include "commands/recordings/records.h"

QV_RECORD_INSTANTIATE(recordings::Recording);
