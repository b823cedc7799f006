// The JSON codecs of a device and of the bodies and replies of a create or an edit, compiled here once.
#include "commands/devices/records.h"

QV_JSON_INSTANTIATE(devices::Device);
QV_JSON_INSTANTIATE(devices::DeviceResponse);
QV_JSON_INSTANTIATE(devices::DeviceRequest);
