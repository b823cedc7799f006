#include "commands/devices/property_intervals.h"

#include <fmt/core.h>

#include "api/client.h"
#include "api/url.h"
#include "cli/message.h"
#include "commands/devices/property_intervals_commands.h"
#include "properties/custom_properties.h"

namespace property_intervals {

std::string PropertyTimeInterval::value_cell(const json::Any& value) { return records::value_text(value); }

std::string intervals_path(std::string_view device) {
  return "/v1/devices/" + url::encode_path_segment(device) + "/property-time-intervals";
}

qv::Result<json::Any, std::string> typed_value(const api::QuorvaneClient& client, std::string_view key,
                                               const std::vector<std::string>& values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const std::string& v : values) texts.push_back(fmt::format("{}:{}", key, v));
  auto typed = custom_properties::properties(client, "device", texts);
  if (!typed) return qv::fail(std::move(typed).error());
  const std::string missing = fmt::format("missing value for {}", key);
  if (!*typed) return qv::fail(missing);
  auto entry = (*typed)->find(std::string(key));
  if (entry == (*typed)->end()) return qv::fail(missing);
  if (values.size() > 1 && !entry->second.is_array()) {
    return qv::fail(fmt::format("--value can be repeated only for multi-enum properties; {} takes one value", key));
  }
  return std::move(entry->second);
}

}  // namespace property_intervals
