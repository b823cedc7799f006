#include "commands/sessions/records.h"

#include "api/url.h"

namespace sessions {

std::string session_path(std::string_view session) { return "/v1/sessions/" + url::encode_path_segment(session); }

}  // namespace sessions

// The JSON reader of a session and the codec of its recordings, compiled once; the session's
// writer is in session_writer.cc, the rendering in session_printer.cc and recording_printer.cc.
QV_JSON_INSTANTIATE(sessions::SessionRecording);
QV_JSON_INSTANTIATE_READER(sessions::Session);
