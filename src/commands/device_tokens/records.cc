#include "commands/device_tokens/records.h"

#include "api/url.h"

namespace device_tokens {

std::string device_token_endpoint(std::string_view id) { return "/v1/device-tokens/" + url::encode_path_segment(id); }

}  // namespace device_tokens

// The tables; the JSON codecs are compiled in records_codecs.cc.
QV_RECORD_INSTANTIATE_PRINTER(device_tokens::DeviceToken);
QV_RECORD_INSTANTIATE_PRINTER(device_tokens::CreatedDeviceToken);
