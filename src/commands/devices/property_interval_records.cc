// The printable property interval record, compiled here once.
#include "commands/devices/property_intervals.h"

QV_RECORD_INSTANTIATE(property_intervals::PropertyTimeInterval);
