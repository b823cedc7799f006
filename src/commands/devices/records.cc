// The device's cells and path, and the codecs of the group's records and the device table, compiled once.
#include "commands/devices/records.h"

#include "api/url.h"

namespace devices {

std::string Device::properties_cell(const json::Any& properties) {
  return properties.is_null() ? std::string() : records::compact_json(properties);
}

std::string device_path(std::string_view device) { return "/v1/devices/" + url::encode_path_segment(device); }

}  // namespace devices

QV_RECORD_INSTANTIATE(devices::Device);
QV_JSON_INSTANTIATE(std::vector<devices::Device>);
QV_JSON_INSTANTIATE(devices::DeviceResponse);
QV_JSON_INSTANTIATE_WRITER(devices::DeviceRequest);
QV_JSON_INSTANTIATE_WRITER(devices::DeviceListQuery);
QV_JSON_INSTANTIATE_WRITER(devices::ProjectQuery);
