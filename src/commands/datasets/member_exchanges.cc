// The reads of a dataset's member episodes, sent and their replies decoded here once: a page of a
// version's members and a comparison of two versions.
#include "api/client.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/queries.h"

namespace datasets {

qv::Result<api::PagedResponse<DatasetEpisodeListResponse>, api::ApiError> get_episode_page(
    const api::QuorvaneClient& client, const std::string& path, const DatasetEpisodeListQuery& query) {
  return client.get_page<DatasetEpisodeListResponse>(path, query);
}

qv::Result<api::PagedResponse<DatasetEpisodeListResponse>, api::ApiError> get_episode_page(
    const api::QuorvaneClient& client, const std::string& path, const form::Pairs& query) {
  return client.get_page<DatasetEpisodeListResponse>(path, query);
}

}  // namespace datasets

namespace datasets::versions {

qv::Result<DatasetChangesetResponse, api::ApiError> get_changeset(const api::QuorvaneClient& client,
                                                                  const std::string& path, const CompareQuery& query) {
  return client.get<DatasetChangesetResponse>(path, query);
}

}  // namespace datasets::versions
