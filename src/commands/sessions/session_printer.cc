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
  if (!properties) return std::string();
  // Written from the values as held: a number beyond a double's range keeps the text it came in.
  std::string out;
  json::Writer writer(out);
  json::Codec<std::map<std::string, json::Any>>::write(writer, *properties);
  return writer.fault() ? std::string() : out;
}

}  // namespace sessions

QV_RECORD_INSTANTIATE_PRINTER(sessions::Session);
