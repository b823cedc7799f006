#include "commands/episodes/wire.h"

#include "api/url.h"

namespace episodes {

std::string episode_endpoint(std::string_view episode_id) {
  return "/v1/episodes/" + url::encode_path_segment(episode_id);
}

}  // namespace episodes

QV_JSON_INSTANTIATE(episodes::EpisodeListQuery);
QV_JSON_INSTANTIATE(episodes::EpisodeGetQuery);
QV_JSON_INSTANTIATE(episodes::VersionsQuery);
QV_JSON_INSTANTIATE(episodes::EpisodeInput);
QV_JSON_INSTANTIATE(episodes::CreateEpisodesRequest);
