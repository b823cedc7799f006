// The member episodes of a dataset version: the membership record around an episode, the page
// the listing endpoints return, and the comparison rows that embed a member flat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/form.h"
#include "episode/record.h"
#include "json/record.h"
#include "records/records.h"

namespace api {
class ApiError;
class QuorvaneClient;
template <typename T>
struct PagedResponse;
}  // namespace api

namespace datasets {

struct CompareQuery;
struct DatasetEpisodeListQuery;

struct DatasetEpisode {
  std::string added_at;
  std::int64_t added_in_version = 0;
  std::optional<bool> has_missing_recordings;
  episodes::Episode episode;

  // The eleven membership cells, shared with the comparison rows.
  std::vector<std::string> membership_fields() const;

  static constexpr auto json_fields() {
    using D = DatasetEpisode;
    return json::record<D>(
        "DatasetEpisode", json::field("addedAt", &D::added_at), json::field("addedInVersion", &D::added_in_version),
        json::field("hasMissingRecordings", &D::has_missing_recordings), json::field("episode", &D::episode));
  }
  static constexpr auto table_columns() {
    using D = DatasetEpisode;
    using records::col;
    return records::columns<D>(
        col("Episode ID", [](const D& d) { return d.episode.id; }),
        col("Project ID", [](const D& d) { return d.episode.project_id; }),
        col("Start Time", [](const D& d) { return d.episode.start_time; }),
        col("End Time", [](const D& d) { return d.episode.end_time; }),
        col("Recordings", [](const D& d) { return d.episode.recording_ids(); }), col("Added At", &D::added_at),
        col("Added In Version", &D::added_in_version),
        col("Created At", [](const D& d) { return d.episode.created_at; }),
        col("Version", [](const D& d) { return std::to_string(d.episode.version); }),
        col("Latest Version", [](const D& d) { return std::to_string(d.episode.latest_version); }),
        col("Custom Properties", [](const D& d) { return d.episode.property_cell(); }),
        col("Missing Recordings", [](const D& d) -> std::string {
          if (!d.has_missing_recordings) return "";
          return *d.has_missing_recordings ? "true" : "false";
        }));
  }
};

struct DatasetEpisodeListResponse {
  std::vector<DatasetEpisode> episodes;

  static constexpr auto json_fields() {
    return json::page_record<DatasetEpisodeListResponse>(
        "DatasetEpisodeListResponse", json::field("episodes", &DatasetEpisodeListResponse::episodes, json::defaulted));
  }
};

// One page of the members at `path` (a version's or the dataset's), fetched and decoded in one place
// (member_exchanges.cc) rather than in every file that lists them.
qv::Result<api::PagedResponse<DatasetEpisodeListResponse>, api::ApiError> get_episode_page(
    const api::QuorvaneClient& client, const std::string& path, const DatasetEpisodeListQuery& query);
// The same with the query's pairs in the order given (the dataset download's).
qv::Result<api::PagedResponse<DatasetEpisodeListResponse>, api::ApiError> get_episode_page(
    const api::QuorvaneClient& client, const std::string& path, const form::Pairs& query);

}  // namespace datasets

namespace datasets::versions {

// One episode of a comparison of two versions.
struct DatasetEpisodeChange {
  std::string change;
  std::optional<std::int32_t> previous_version;
  std::optional<episodes::Episode> previous_episode;
  DatasetEpisode member;

  static constexpr auto json_fields() {
    using C = DatasetEpisodeChange;
    return json::record<C>("DatasetEpisodeChange", json::field("change", &C::change),
                           json::field("previousVersion", &C::previous_version),
                           json::field("previousEpisode", &C::previous_episode), json::flat(&C::member));
  }
  static constexpr auto table_columns() {
    using C = DatasetEpisodeChange;
    using records::col;
    return records::columns<C>(
        col("Change", &C::change), col("Episode ID", [](const C& c) { return c.cell(0); }),
        col("Project ID", [](const C& c) { return c.cell(1); }),
        col("Start Time", [](const C& c) { return c.cell(2); }), col("End Time", [](const C& c) { return c.cell(3); }),
        col("Recordings", [](const C& c) { return c.cell(4); }), col("Added At", [](const C& c) { return c.cell(5); }),
        col("Added In Version", [](const C& c) { return c.cell(6); }),
        col("Created At", [](const C& c) { return c.cell(7); }), col("Version", [](const C& c) { return c.cell(8); }),
        col("Latest Version", [](const C& c) { return c.cell(9); }),
        col("Custom Properties", [](const C& c) { return c.cell(10); }), col("Previous Version", &C::previous_version),
        col("Previous Custom Properties",
            [](const C& c) { return c.previous_episode ? c.previous_episode->property_cell() : std::string(); }));
  }
  // The member's membership cell at `i` (0 to 10).
  std::string cell(std::size_t i) const { return member.membership_fields()[i]; }
};

struct DatasetChangesetResponse {
  std::vector<DatasetEpisodeChange> changes;
  std::uint64_t added_count = 0;
  std::uint64_t removed_count = 0;
  std::uint64_t changed_count = 0;
  std::optional<std::string> next_cursor;

  static constexpr auto json_fields() {
    using R = DatasetChangesetResponse;
    return json::page_record<R>("DatasetChangesetResponse", json::field("changes", &R::changes, json::defaulted),
                                json::field("addedCount", &R::added_count, json::defaulted),
                                json::field("removedCount", &R::removed_count, json::defaulted),
                                json::field("changedCount", &R::changed_count, json::defaulted),
                                json::field("nextCursor", &R::next_cursor));
  }
};

// The comparison at `path` (one page of it), fetched and decoded in one place (member_exchanges.cc).
qv::Result<DatasetChangesetResponse, api::ApiError> get_changeset(const api::QuorvaneClient& client,
                                                                  const std::string& path, const CompareQuery& query);

}  // namespace datasets::versions

QV_RECORD_EXTERN(datasets::DatasetEpisode);
QV_RECORD_EXTERN(datasets::versions::DatasetEpisodeChange);

// The codecs of the group's exchanges, compiled once in the group's *_codecs.cc files.
QV_JSON_EXTERN(datasets::DatasetEpisodeListResponse);
QV_JSON_EXTERN(std::vector<datasets::DatasetEpisode>);
QV_JSON_EXTERN(datasets::versions::DatasetChangesetResponse);
QV_JSON_EXTERN(std::vector<datasets::versions::DatasetEpisodeChange>);
