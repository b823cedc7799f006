// The reads of a dataset's member episodes and versions, sent and their replies decoded here once: a
// page of a version's members, a comparison of two versions, the newest version's draft state.
#include "api/client.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/queries.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"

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

qv::Result<std::optional<std::int64_t>, api::ApiError> draft_version(const api::QuorvaneClient& client,
                                                                     std::string_view dataset_id) {
  api::Query query{{"limit", "1"}, {"sortOrder", "desc"}};
  auto r = client.get<DatasetVersionListResponse>(dataset_endpoint(dataset_id) + "/versions", query);
  if (!r) return qv::fail(std::move(r).error());
  if (r->versions.empty() || !r->versions.front().is_draft()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(r->versions.front().version_number);
}

}  // namespace datasets::versions
