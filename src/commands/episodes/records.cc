// The path of one episode, and the group's queries, bodies and replies compiled once.
#include "commands/episodes/records.h"

#include "api/url.h"

namespace episodes {

std::string episode_endpoint(std::string_view episode_id) {
  return "/v1/episodes/" + url::encode_path_segment(episode_id);
}

}  // namespace episodes

QV_JSON_INSTANTIATE_WRITER(episodes::EpisodeListQuery);
QV_JSON_INSTANTIATE_WRITER(episodes::EpisodeGetQuery);
QV_JSON_INSTANTIATE_WRITER(episodes::EpisodeInput);
QV_JSON_INSTANTIATE_WRITER(episodes::CreateEpisodesRequest);
QV_JSON_INSTANTIATE_WRITER(episodes::edit::EpisodePatch);
QV_JSON_INSTANTIATE_WRITER(episodes::edit::RecordingChanges);
QV_JSON_INSTANTIATE(episodes::EpisodeListResponse);
QV_JSON_INSTANTIATE(episodes::CreatedEpisode);
QV_JSON_INSTANTIATE(episodes::CreateEpisodesResponse);
