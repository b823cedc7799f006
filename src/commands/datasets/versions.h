// The version records of a dataset (the editable draft and committed versions), the replies of
// commit, discard, clone and restore, and the phrases their summaries are made of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "base/result.h"
#include "json/record.h"
#include "records/records.h"

namespace api {
class QuorvaneClient;
}  // namespace api

namespace datasets::versions {

struct DatasetVersion {
  std::int64_t version_number = 0;
  std::optional<std::string> committed_at;
  std::string created_at;
  std::uint64_t episode_count = 0;
  std::uint64_t added_episode_count = 0;
  std::uint64_t removed_episode_count = 0;
  std::optional<std::uint64_t> changed_episode_count;
  std::optional<std::string> description;
  std::optional<std::string> committed_by_org_member_id;
  std::optional<std::string> committed_by_api_key_id;

  bool is_draft() const { return !committed_at.has_value(); }

  static constexpr auto json_fields() {
    using V = DatasetVersion;
    return json::record<V>(
        "DatasetVersion", json::field("versionNumber", &V::version_number),
        json::field("committedAt", &V::committed_at), json::field("createdAt", &V::created_at, json::defaulted),
        json::field("episodeCount", &V::episode_count, json::defaulted),
        json::field("addedEpisodeCount", &V::added_episode_count, json::defaulted),
        json::field("removedEpisodeCount", &V::removed_episode_count, json::defaulted),
        json::field("changedEpisodeCount", &V::changed_episode_count), json::field("description", &V::description),
        json::field("committedByOrgMemberId", &V::committed_by_org_member_id),
        json::field("committedByApiKeyId", &V::committed_by_api_key_id));
  }
  static constexpr auto table_columns() {
    using V = DatasetVersion;
    using records::col;
    return records::columns<V>(col("Version", &V::version_number),
                               col("Status", [](const V& v) { return v.is_draft() ? "draft" : "committed"; }),
                               col("Committed At", &V::committed_at), col("Episode Count", &V::episode_count),
                               col("Added", &V::added_episode_count), col("Removed", &V::removed_episode_count),
                               col("Changed", [](const V& v) { return v.changed_cell(); }),
                               col("Created At", &V::created_at), col("Description", &V::description),
                               col("Committed By Member", &V::committed_by_org_member_id),
                               col("Committed By API Key", &V::committed_by_api_key_id));
  }
  std::string changed_cell() const {
    return changed_episode_count ? std::to_string(*changed_episode_count) : std::string();
  }
};

// One version as `versions get` shows it: the version's keys and the missing-recordings flag.
struct DatasetVersionDetail {
  DatasetVersion version;
  bool has_missing_recordings = false;

  static constexpr auto json_fields() {
    using D = DatasetVersionDetail;
    return json::record<D>("DatasetVersionDetail", json::flat(&D::version),
                           json::field("hasMissingRecordings", &D::has_missing_recordings, json::defaulted));
  }
  static constexpr auto table_columns() {
    using D = DatasetVersionDetail;
    using records::col;
    return records::columns<D>(
        col("Version", [](const D& d) { return std::to_string(d.version.version_number); }),
        col("Status", [](const D& d) { return d.version.is_draft() ? "draft" : "committed"; }),
        col("Committed At", [](const D& d) { return d.version.committed_at.value_or(""); }),
        col("Episode Count", [](const D& d) { return std::to_string(d.version.episode_count); }),
        col("Added", [](const D& d) { return std::to_string(d.version.added_episode_count); }),
        col("Removed", [](const D& d) { return std::to_string(d.version.removed_episode_count); }),
        col("Changed", [](const D& d) { return d.version.changed_cell(); }),
        col("Created At", [](const D& d) { return d.version.created_at; }),
        col("Description", [](const D& d) { return d.version.description.value_or(""); }),
        col("Committed By Member", [](const D& d) { return d.version.committed_by_org_member_id.value_or(""); }),
        col("Committed By API Key", [](const D& d) { return d.version.committed_by_api_key_id.value_or(""); }),
        col("Missing Recordings", &D::has_missing_recordings));
  }
};

struct DatasetVersionListResponse {
  std::vector<DatasetVersion> versions;

  static constexpr auto json_fields() {
    return json::page_record<DatasetVersionListResponse>(
        "DatasetVersionListResponse", json::field("versions", &DatasetVersionListResponse::versions, json::defaulted));
  }
};

struct CommitResponse {
  DatasetVersion committed;
  std::optional<std::int64_t> editable_version_number;

  static constexpr auto json_fields() {
    return json::record<CommitResponse>("CommitResponse", json::field("committed", &CommitResponse::committed),
                                        json::field("editableVersionNumber", &CommitResponse::editable_version_number));
  }
};

struct DiscardResponse {
  std::uint64_t discarded_adds = 0;
  std::uint64_t discarded_removes = 0;
  std::uint64_t discarded_updates = 0;

  static constexpr auto json_fields() {
    using D = DiscardResponse;
    return json::record<D>("DiscardResponse", json::field("discardedAdds", &D::discarded_adds, json::defaulted),
                           json::field("discardedRemoves", &D::discarded_removes, json::defaulted),
                           json::field("discardedUpdates", &D::discarded_updates, json::defaulted));
  }
};

struct ClonedDataset {
  std::string id;

  static constexpr auto json_fields() {
    return json::record<ClonedDataset>("ClonedDataset", json::field("id", &ClonedDataset::id));
  }
};

struct RestoreResponse {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t updated = 0;
  std::uint64_t discarded_adds = 0;
  std::uint64_t discarded_removes = 0;
  std::uint64_t discarded_updates = 0;

  static constexpr auto json_fields() {
    using R = RestoreResponse;
    return json::record<R>("RestoreResponse", json::field("added", &R::added, json::defaulted),
                           json::field("removed", &R::removed, json::defaulted),
                           json::field("updated", &R::updated, json::defaulted),
                           json::field("discardedAdds", &R::discarded_adds, json::defaulted),
                           json::field("discardedRemoves", &R::discarded_removes, json::defaulted),
                           json::field("discardedUpdates", &R::discarded_updates, json::defaulted));
  }
};

// The number of the dataset's draft: the newest version when it has no commit time; none when
// the newest version is committed or there is none.
qv::Result<std::optional<std::int64_t>, api::ApiError> draft_version(const api::QuorvaneClient& client,
                                                                     std::string_view dataset_id);

// "2 pending additions, 1 pending removal and 3 pending episode version updates"; entries with
// a count of 0 are left out, and no entry gives the empty text.
std::string pending_changes(std::uint64_t additions, std::uint64_t removals, std::uint64_t updates);

// The message of a successful restore of `version` into the draft of `dataset_id`.
std::string restore_summary(const RestoreResponse& reply, std::string_view dataset_id, std::int64_t version);

// "3 episodes added, 1 removed, 2 changed" of a comparison, then the hint to fetch the next page
// when there is one.
std::string compare_summary(std::uint64_t added, std::uint64_t removed, std::uint64_t changed,
                            const std::optional<std::string>& next);

// "Committed version 3 with 10 episodes (2 added, 1 removed); version 4 is now the draft"
std::string committed_line(const CommitResponse& reply);

}  // namespace datasets::versions

QV_RECORD_EXTERN(datasets::versions::DatasetVersion);
QV_RECORD_EXTERN(datasets::versions::DatasetVersionDetail);

// The codecs of the group's exchanges, compiled once in the group's *_codecs.cc files.
QV_JSON_EXTERN(datasets::versions::CommitResponse);
QV_JSON_EXTERN(datasets::versions::DiscardResponse);
QV_JSON_EXTERN(datasets::versions::DatasetVersionListResponse);
QV_JSON_EXTERN(std::vector<datasets::versions::DatasetVersion>);
QV_JSON_EXTERN(datasets::versions::ClonedDataset);
QV_JSON_EXTERN(datasets::versions::RestoreResponse);
