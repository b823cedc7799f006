// The record codecs and rendering of the group, compiled once.
#include "commands/lake_files/records.h"

QV_RECORD_INSTANTIATE(lake_files::LakeFile);
