/*
 * Builds the path of one episode and instantiates the JSON writers of the group's queries and
 * bodies, with the codecs of the create replies.
 */
#include "commands/episodes/wire.h"

#include "api/url.h"

namespace episodes {

// Only the id is encoded; the slashes of the prefix stay as separators.
std::string episode_endpoint(std::string_view episode_id) {
  return "/v1/episodes/" + url::encode_path_segment(episode_id);
}

}  // namespace episodes

QV_JSON_INSTANTIATE_WRITER(episodes::EpisodeListQuery);
QV_JSON_INSTANTIATE_WRITER(episodes::EpisodeGetQuery);
QV_JSON_INSTANTIATE_WRITER(episodes::VersionsQuery);
QV_JSON_INSTANTIATE_WRITER(episodes::EpisodeInput);
QV_JSON_INSTANTIATE_WRITER(episodes::CreateEpisodesRequest);
// Replies have to be read from JSON, so a writer alone would not do.
QV_JSON_INSTANTIATE(episodes::CreatedEpisode);
QV_JSON_INSTANTIATE(episodes::CreateEpisodesResponse);
