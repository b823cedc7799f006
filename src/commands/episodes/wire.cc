#include "commands/episodes/wire.h"

#include "api/url.h"
#include "records/timestamp.h"

namespace episodes {

std::string episode_endpoint(std::string_view episode_id) {
  return "/v1/episodes/" + url::encode_path_segment(episode_id);
}

std::string episode_include(bool recordings, bool creation_context, bool properties) {
  std::string out;
  auto add = [&out](bool on, std::string_view word) {
    if (!on) return;
    if (!out.empty()) out.push_back(',');
    out += word;
  };
  add(recordings, "recordings");
  add(creation_context, "creationContext");
  add(properties, "properties");
  return out;
}

qv::Result<std::pair<std::string, std::string>, std::string> parse_time_range(
    const std::optional<std::string>& start, const std::optional<std::string>& end) {
  auto s = records::parse_timestamp(start.value_or(""), "start");
  if (!s) return qv::fail(std::move(s).error());
  auto e = records::parse_timestamp(end.value_or(""), "end");
  if (!e) return qv::fail(std::move(e).error());
  if (s->empty() != e->empty()) {
    return qv::fail(std::string("both --start and --end must be specified, or neither"));
  }
  return std::pair{std::move(s).value(), std::move(e).value()};
}

}  // namespace episodes
