// The property interval table, compiled here once; its codecs are in property_interval_codecs.cc.
#include "commands/devices/property_intervals.h"

QV_RECORD_INSTANTIATE_PRINTER(property_intervals::PropertyTimeInterval);
