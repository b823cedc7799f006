// The pages of a dataset version's members and of a comparison of two versions, fetched and decoded
// here once.
#include "api/client.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/queries.h"

namespace datasets {

qv::Result<api::PagedResponse<DatasetEpisodeListResponse>, api::ApiError> get_episode_page(
    const api::QuorvaneClient& client, const std::string& path, const DatasetEpisodeListQuery& query) {
  return client.get_page<DatasetEpisodeListResponse>(path, query);
}

}  // namespace datasets

namespace datasets::versions {

qv::Result<DatasetChangesetResponse, api::ApiError> get_changeset(const api::QuorvaneClient& client,
                                                                  const std::string& path, const CompareQuery& query) {
  return client.get<DatasetChangesetResponse>(path, query);
}

}  // namespace datasets::versions
