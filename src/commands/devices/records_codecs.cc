// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/devices/records.h"

QV_JSON_INSTANTIATE(std::vector<devices::Device>);
QV_JSON_INSTANTIATE_WRITER(devices::DeviceListQuery);
QV_JSON_INSTANTIATE_WRITER(devices::ProjectQuery);
