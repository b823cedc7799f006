// Replies of the fake platform shared by the episodes command tests.
#pragma once

#include <string>
#include <string_view>

namespace episodes::testing {

inline constexpr std::string_view kEpisodeFields =
    R"("id":"e1","version":2,"latestVersion":3,"projectId":"p","startTime":"2024-01-01T00:00:00Z",)"
    R"("endTime":"2024-01-02T00:00:00Z","createdAt":"2024-01-03T00:00:00Z")";

// One episode object with `extra` keys before the required ones.
inline std::string episode_json(std::string_view extra = {}) {
  std::string out = "{";
  out += extra;
  if (!extra.empty()) out += ",";
  out += kEpisodeFields;
  return out + "}";
}

}  // namespace episodes::testing
