#include "commands/devices/records.h"

#include "api/url.h"

namespace devices {

std::string Device::properties_cell(const json::Any& properties) {
  return properties.is_null() ? std::string() : records::compact_json(properties);
}

std::string device_path(std::string_view device) { return "/v1/devices/" + url::encode_path_segment(device); }

}  // namespace devices

// The device table; its JSON codec is compiled in device_codecs.cc.
QV_RECORD_INSTANTIATE_PRINTER(devices::Device);
