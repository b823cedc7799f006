// The events' metadata pairs and path, and the codecs of the group's records and the event table, compiled once.
#include "commands/events/records.h"

#include <fmt/core.h>

#include "api/url.h"

namespace events {

qv::Result<Metadata, std::string> metadata(const std::vector<std::string>& pairs) {
  Metadata out;
  for (const std::string& pair : pairs) {
    const auto colon = pair.find(':');
    if (colon == std::string::npos || colon == 0) {
      return qv::fail(fmt::format("Invalid metadata key/value pair: {}", pair));
    }
    out.insert_or_assign(pair.substr(0, colon), pair.substr(colon + 1));
  }
  return out;
}

std::string event_endpoint(std::string_view event_id) { return "/v1/events/" + url::encode_path_segment(event_id); }

}  // namespace events

QV_RECORD_INSTANTIATE(events::Event);
QV_JSON_INSTANTIATE(std::vector<events::Event>);
QV_JSON_INSTANTIATE_WRITER(events::CreateEventRequest);
QV_JSON_INSTANTIATE_WRITER(events::EventPatch);
QV_JSON_INSTANTIATE_WRITER(events::EventListQuery);
QV_JSON_INSTANTIATE(events::CreateEventResponse);
