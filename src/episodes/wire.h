// The replies of the episode endpoints, and the small pieces that build their requests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "episodes/episode.h"
#include "json/record.h"

namespace episodes {

struct EpisodeListResponse {
  std::vector<Episode> episodes;
  static constexpr auto json_fields() {
    return json::record<EpisodeListResponse>(
        "EpisodeListResponse",
        json::field("episodes", &EpisodeListResponse::episodes, json::defaulted));
  }
};

struct CreatedEpisode {
  std::string id;
  bool created = false;  // false: the platform found an identical episode instead
  static constexpr auto json_fields() {
    return json::record<CreatedEpisode>("CreatedEpisode", json::field("id", &CreatedEpisode::id),
                                        json::field("created", &CreatedEpisode::created));
  }
};

struct CreateEpisodesResponse {
  std::vector<CreatedEpisode> episodes;
  static constexpr auto json_fields() {
    return json::record<CreateEpisodesResponse>(
        "CreateEpisodesResponse",
        json::field("episodes", &CreateEpisodesResponse::episodes, json::defaulted));
  }
};

// "/v1/episodes/" and the id as one percent-encoded segment ("." and ".." are left for the
// client to refuse).
std::string episode_endpoint(std::string_view episode_id);

// The `include` value: "recordings", "creationContext", "properties" in this order, as flagged.
std::string episode_include(bool recordings, bool creation_context, bool properties);

// A --start/--end pair as RFC 3339 texts, both empty or both given.
qv::Result<std::pair<std::string, std::string>, std::string> parse_time_range(
    const std::optional<std::string>& start, const std::optional<std::string>& end);

}  // namespace episodes
