#include "commands/sessions/records.h"

#include <fmt/core.h>

#include "api/url.h"

namespace sessions {

std::string Session::device_cell() const {
  if (!device) return "-";
  if (device->id.empty()) return device->name;
  return fmt::format("{} ({})", device->name, device->id);
}

std::string Session::properties_cell() const {
  return properties ? records::compact_json(json::Any(*properties)) : std::string();
}

std::string session_path(std::string_view session) { return "/v1/sessions/" + url::encode_path_segment(session); }

}  // namespace sessions

QV_RECORD_INSTANTIATE(sessions::SessionRecording);
QV_RECORD_INSTANTIATE(sessions::Session);
