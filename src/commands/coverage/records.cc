// The record codecs and rendering of the group, compiled once.
#include "commands/coverage/records.h"

QV_RECORD_INSTANTIATE(coverage::Coverage);
