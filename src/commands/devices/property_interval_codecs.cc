// The JSON codecs of the property interval record and of its exchanges, compiled here once.
#include "commands/devices/property_intervals.h"

QV_JSON_INSTANTIATE(property_intervals::PropertyTimeInterval);
QV_JSON_INSTANTIATE(std::vector<property_intervals::PropertyTimeInterval>);
QV_JSON_INSTANTIATE_WRITER(property_intervals::ListQuery);
QV_JSON_INSTANTIATE_WRITER(property_intervals::UpdateRequest);
