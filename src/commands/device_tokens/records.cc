// The device token's path, and the codecs and tables of the group's records, compiled once.
#include "commands/device_tokens/records.h"

#include "api/url.h"

namespace device_tokens {

std::string device_token_endpoint(std::string_view id) { return "/v1/device-tokens/" + url::encode_path_segment(id); }

}  // namespace device_tokens

QV_RECORD_INSTANTIATE(device_tokens::DeviceToken);
QV_JSON_INSTANTIATE(std::vector<device_tokens::DeviceToken>);
QV_RECORD_INSTANTIATE(device_tokens::CreatedDeviceToken);
QV_JSON_INSTANTIATE_WRITER(device_tokens::CreateDeviceTokenRequest);
QV_JSON_INSTANTIATE_WRITER(device_tokens::EditDeviceTokenRequest);
QV_JSON_INSTANTIATE_WRITER(device_tokens::DeviceTokenListQuery);
