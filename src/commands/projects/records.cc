// The record codecs and rendering of the group, compiled once.
#include "commands/projects/records.h"

QV_RECORD_INSTANTIATE(projects::Project);
