// The table, CSV and JSON rendering of sessions, compiled once, and the cells the detail block
// shares.
#include "commands/sessions/records.h"

#include <fmt/core.h>

namespace sessions {

std::string Session::device_cell() const {
  if (!device) return "-";
  if (device->id.empty()) return device->name;
  return fmt::format("{} ({})", device->name, device->id);
}

std::string Session::properties_cell() const {
  return properties ? records::compact_json(json::Any(*properties)) : std::string();
}

}  // namespace sessions

QV_RECORD_INSTANTIATE_PRINTER(sessions::Session);
