// The property interval table, compiled here once; its codecs are in property_interval_codecs.cc.
#include "commands/devices/property_intervals.h"

template struct records::Printer<property_intervals::PropertyTimeInterval>;
