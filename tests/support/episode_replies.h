// Replies of the fake platform shared by the episodes command tests.
#pragma once

#include <string>
#include <string_view>

#include "json/record.h"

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

// The required keys with one-letter values, for the record's reader tests.
inline constexpr std::string_view kShortEpisodeFields =
    R"("id":"e1","version":2,"latestVersion":3,"projectId":"p","startTime":"s","endTime":"t","createdAt":"c")";

// One episode object of those values with `extra` keys before them.
inline std::string short_episode_json(std::string_view extra) {
  std::string out = "{";
  out += extra;
  if (!extra.empty()) out += ",";
  out += kShortEpisodeFields;
  return out + "}";
}

// The reader's message without its place, or "(read)" when `text` reads as a T.
template <class T>
std::string refusal(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r.ok() ? "(read)" : r.error().message();
}

}  // namespace episodes::testing
