// The episode list and create exchanges, sent and their replies decoded here once.
#include "api/client.h"
#include "commands/episodes/wire.h"

namespace episodes {

// The reply or the error goes back to the caller unchanged; nothing is printed here.
qv::Result<api::PagedResponse<EpisodeListResponse>, api::ApiError> get_episode_page(const api::QuorvaneClient& client,
                                                                                    const EpisodeListQuery& query) {
  return client.get_page<EpisodeListResponse>("/v1/episodes", query);
}

qv::Result<CreateEpisodesResponse, api::ApiError> create_episode(const api::QuorvaneClient& client,
                                                                 std::string project_id, EpisodeInput input) {
  // The endpoint takes a list, so a single episode travels as an array of one. The list starts
  // empty and the input is moved in, since both parameters are owned copies.
  CreateEpisodesRequest request{std::move(project_id), {}};
  request.episodes.push_back(std::move(input));
  return client.post<CreateEpisodesResponse>("/v1/episodes", request);
}

}  // namespace episodes
