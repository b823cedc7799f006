// The lookup of a dataset's draft: its newest version, read and decoded here once.
#include "api/client.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"

namespace datasets::versions {

qv::Result<std::optional<std::int64_t>, api::ApiError> draft_version(const api::QuorvaneClient& client,
                                                                     std::string_view dataset_id) {
  api::Query query{{"limit", "1"}, {"sortOrder", "desc"}};
  auto r = client.get<DatasetVersionListResponse>(dataset_endpoint(dataset_id) + "/versions", query);
  if (!r) return qv::fail(std::move(r).error());
  if (r->versions.empty() || !r->versions.front().is_draft()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(r->versions.front().version_number);
}

}  // namespace datasets::versions
