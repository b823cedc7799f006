// The JSON codecs of the group's records, requests, queries and replies, compiled here once.
#include "commands/device_tokens/records.h"

QV_JSON_INSTANTIATE(device_tokens::DeviceToken);
QV_JSON_INSTANTIATE(device_tokens::CreatedDeviceToken);
QV_JSON_INSTANTIATE(std::vector<device_tokens::DeviceToken>);
QV_JSON_INSTANTIATE_WRITER(device_tokens::CreateDeviceTokenRequest);
QV_JSON_INSTANTIATE_WRITER(device_tokens::DeviceTokenListQuery);
QV_JSON_INSTANTIATE_WRITER(device_tokens::EditDeviceTokenRequest);
