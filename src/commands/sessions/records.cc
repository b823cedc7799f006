// The session records' codecs and tables, compiled once, with the group's exchanges, the path of one
// session and the cells of its table.
#include "commands/sessions/records.h"

#include <fmt/core.h>

#include "api/url.h"

namespace sessions {

std::string session_path(std::string_view session) { return "/v1/sessions/" + url::encode_path_segment(session); }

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

QV_RECORD_INSTANTIATE(sessions::Session);

QV_RECORD_INSTANTIATE(sessions::SessionRecording);

QV_JSON_INSTANTIATE(sessions::CreateSessionResponse);
QV_JSON_INSTANTIATE(std::vector<sessions::Session>);

QV_JSON_INSTANTIATE_WRITER(sessions::CreateSessionRequest);
QV_JSON_INSTANTIATE_WRITER(sessions::PatchSessionRecordingsRequest);
QV_JSON_INSTANTIATE_WRITER(sessions::PatchSessionRequest);
QV_JSON_INSTANTIATE_WRITER(sessions::ProjectQuery);
