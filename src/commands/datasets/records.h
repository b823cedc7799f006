// The dataset records as the platform sends them, the list query, the bodies that create, edit and
// commit a dataset, and the texts every dataset command shares: the dataset path, the not-found
// lines and the membership summaries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/kit.h"
#include "json/record.h"
#include "records/records.h"

namespace datasets {

// Decoded from replies and also printed, so it carries both a JSON description and table columns.
struct Dataset {
  std::string id;
  std::string project_id;
  std::string name;
  std::string description;
  std::int64_t episode_count = 0;
  // Both creator fields are optional, and neither appears in the table; they are seen in JSON
  // only.
  std::optional<std::string> creator_org_member_id;
  std::optional<std::string> creator_api_key_id;
  std::string created_at;
  std::string updated_at;

  static constexpr auto json_fields() {
    return json::record<Dataset>(
        "Dataset", json::field("id", &Dataset::id), json::field("projectId", &Dataset::project_id),
        json::field("name", &Dataset::name), json::field("description", &Dataset::description, json::or_default),
        json::field("episodeCount", &Dataset::episode_count, json::or_default),
        json::field("creatorOrgMemberId", &Dataset::creator_org_member_id),
        json::field("creatorApiKeyId", &Dataset::creator_api_key_id), json::field("createdAt", &Dataset::created_at),
        json::field("updatedAt", &Dataset::updated_at));
  }
  // The column order is independent of the JSON order: Name comes before Project ID here and after
  // it there.
  static constexpr auto table_columns() {
    using D = Dataset;
    using records::col;
    return records::columns<D>(col("ID", &D::id), col("Name", &D::name), col("Project ID", &D::project_id),
                               col("Description", &D::description), col("Episode Count", &D::episode_count),
                               col("Created At", &D::created_at), col("Updated At", &D::updated_at));
  }
};

// The four membership counts of a change to a draft's episodes.
struct EpisodesPatchResponse {
  // The first three counts are changes to the draft; if any is non-zero, patch_dataset_episodes
  // adds the commit hint.
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t updated = 0;
  // Not a change: it only feeds the suffix of the "Added" line.
  std::uint64_t already_present = 0;

  static constexpr auto json_fields() {
    // Each count may be absent from the reply and then stays 0, so {"added":3} is enough for a
    // summary of three added episodes without a suffix.
    return json::record<EpisodesPatchResponse>(
        "EpisodesPatchResponse", json::field("added", &EpisodesPatchResponse::added, json::defaulted),
        json::field("removed", &EpisodesPatchResponse::removed, json::defaulted),
        json::field("updated", &EpisodesPatchResponse::updated, json::defaulted),
        json::field("alreadyPresent", &EpisodesPatchResponse::already_present, json::defaulted));
  }
};

// The reply to a creation, which can name episodes from the start and so reports membership counts
// too.
struct CreateDatasetResponse {
  std::string id;
  EpisodesPatchResponse counts;

  static constexpr auto json_fields() {
    // The counts are flattened: their keys sit beside id in the same object, as in
    // {"id":"d1","added":2}, with no "counts" key. A field added to either struct must therefore
    // not reuse a key of the other.
    return json::record<CreateDatasetResponse>("CreateDatasetResponse", json::field("id", &CreateDatasetResponse::id),
                                               json::flat(&CreateDatasetResponse::counts));
  }
};

struct DatasetListQuery {
  std::optional<std::string> cursor;  // an empty one is sent; the command leaves it out
  std::int64_t limit = cli::kDefaultListLimit;
  // Optional where project_id is a plain string, so a name that was not given stays distinct from
  // an empty one.
  std::optional<std::string> name;
  std::string project_id;
  std::string sort_by;
  std::string sort_order;

  static constexpr auto json_fields() {
    using Q = DatasetListQuery;
    // The keys written are the camelCase strings given here, not the member names, so renaming a
    // member leaves the request unchanged.
    return json::request_record<Q>("DatasetListQuery", json::field("cursor", &Q::cursor),
                                   json::field("limit", &Q::limit), json::field("name", &Q::name),
                                   json::field("projectId", &Q::project_id), json::field("sortBy", &Q::sort_by),
                                   json::field("sortOrder", &Q::sort_order));
  }
};

struct CreateDatasetRequest {
  std::string project_id;
  std::string name;
  std::optional<std::string> description;
  // An empty list leaves the episodeIds key out of the body instead of sending an empty array.
  std::vector<std::string> episode_ids;

  static constexpr auto json_fields() {
    using R = CreateDatasetRequest;
    return json::record<R>("CreateDatasetRequest", json::field("projectId", &R::project_id),
                           json::field("name", &R::name), json::field("description", &R::description),
                           json::field("episodeIds", &R::episode_ids, json::omit_empty));
  }
};

// A description that is left out, cleared (null) or set.
struct EditDatasetRequest {
  std::optional<std::string> name;
  // The outer optional says whether the key is sent, the inner one whether it holds text: outer
  // unset sends no key, inner unset sends null, "x" sends "x". Assigning std::nullopt resets the
  // outer level and so drops the key; to clear the description, use emplace(std::nullopt).
  std::optional<std::optional<std::string>> description;

  static constexpr auto json_fields() {
    using R = EditDatasetRequest;
    return json::record<R>("EditDatasetRequest", json::field("name", &R::name),
                           json::field("description", &R::description));
  }
};

struct CommitRequest {
  // The same three states as the description in EditDatasetRequest, with the same care needed when
  // setting null.
  std::optional<std::optional<std::string>> description;
  static constexpr auto json_fields() {
    return json::record<CommitRequest>("CommitRequest", json::field("description", &CommitRequest::description));
  }
};

// "/v1/datasets/{id}" with the id as one percent-encoded path segment.
std::string dataset_endpoint(std::string_view dataset_id);

// The parameters run dataset first, then version, in both functions, although this message names
// the version first.
cli::Outcome version_not_found(std::string_view dataset_id, std::int64_t version);
cli::Outcome dataset_or_version_not_found(std::string_view dataset_id, std::int64_t version);

// One line each, ending in a line feed.
std::string additions(const EpisodesPatchResponse& reply);
// Pass the IDs as typed, repeats included; both this and updates reduce them to distinct IDs
// before working out how many were left unchanged.
std::string removals(const EpisodesPatchResponse& reply, const std::vector<std::string>& ids);
std::string updates(const EpisodesPatchResponse& reply, const std::vector<std::string>& ids);
// Appended directly after one of the summaries above, so it relies on their closing line feed to
// start on a line of its own.
std::string commit_hint(std::string_view dataset_id);

}  // namespace datasets

// Declares the codecs and the table of these types as compiled elsewhere, in records.cc, so that
// files including this header need not instantiate them again.
QV_RECORD_EXTERN(datasets::Dataset);
QV_JSON_EXTERN(datasets::CreateDatasetResponse);
QV_JSON_EXTERN(datasets::EpisodesPatchResponse);
QV_JSON_EXTERN(std::vector<datasets::Dataset>);
QV_JSON_EXTERN_WRITER(datasets::DatasetListQuery);
QV_JSON_EXTERN_WRITER(datasets::CreateDatasetRequest);
QV_JSON_EXTERN_WRITER(datasets::EditDatasetRequest);
QV_JSON_EXTERN_WRITER(datasets::CommitRequest);
