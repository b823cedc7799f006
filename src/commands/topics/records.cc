// The record codecs and rendering of the group, compiled once.
#include "commands/topics/records.h"

QV_RECORD_INSTANTIATE(topics::Topic);
