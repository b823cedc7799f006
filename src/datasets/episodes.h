// The member episodes of a dataset version: the membership record around an episode, the page
// the listing endpoints return, and the comparison rows that embed a member flat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "episodes/episode.h"
#include "json/record.h"

namespace datasets {

// The membership facts sit beside the episode, not inside it. Two members share a name:
// `has_missing_recordings` here is read from the outer object, the one in `episode` from the
// nested object, and nothing here keeps them equal.
struct DatasetEpisode {
  std::string added_at;
  std::int64_t added_in_version = 0;
  std::optional<bool> has_missing_recordings;
  episodes::Episode episode;

  // The eleven membership cells, shared with the comparison rows.
  std::vector<std::string> membership_fields() const;

  static constexpr auto json_fields() {
    using D = DatasetEpisode;
    return json::record<D>("DatasetEpisode", json::field("addedAt", &D::added_at),
                           json::field("addedInVersion", &D::added_in_version),
                           json::field("hasMissingRecordings", &D::has_missing_recordings),
                           json::field("episode", &D::episode));
  }
};

// A reply that lacks `episodes` reads as an empty list, because the field is defaulted. The
// default covers only a missing key: a null there is still refused.
struct DatasetEpisodeListResponse {
  std::vector<DatasetEpisode> episodes;

  static constexpr auto json_fields() {
    return json::record<DatasetEpisodeListResponse>(
        "DatasetEpisodeListResponse",
        json::field("episodes", &DatasetEpisodeListResponse::episodes, json::defaulted));
  }
};

}  // namespace datasets

namespace datasets::versions {

// One episode of a comparison of two versions.
struct DatasetEpisodeChange {
  // Kept as plain text, so this record accepts any string the platform sends here.
  std::string change;
  // Read independently of `previous_episode`: either one may be set without the other, so test
  // each before use.
  std::optional<std::int32_t> previous_version;
  std::optional<episodes::Episode> previous_episode;
  DatasetEpisode member;

  static constexpr auto json_fields() {
    using C = DatasetEpisodeChange;
    // The flat member puts `addedAt`, `addedInVersion`, `hasMissingRecordings` and `episode` on
    // the same level as `change`. A field added to DatasetEpisode therefore shows up in these rows
    // too, and its key must differ from the three named here.
    return json::record<C>("DatasetEpisodeChange", json::field("change", &C::change),
                           json::field("previousVersion", &C::previous_version),
                           json::field("previousEpisode", &C::previous_episode),
                           json::flat(&C::member));
  }
};

struct DatasetChangesetResponse {
  std::vector<DatasetEpisodeChange> changes;
  // The three counts are read from the reply, not worked out from `changes`. A missing count reads
  // as 0, so 0 may also mean that it was not sent.
  std::uint64_t added_count = 0;
  std::uint64_t removed_count = 0;
  std::uint64_t changed_count = 0;
  std::optional<std::string> next_cursor;

  static constexpr auto json_fields() {
    using R = DatasetChangesetResponse;
    return json::record<R>("DatasetChangesetResponse",
                           json::field("changes", &R::changes, json::defaulted),
                           json::field("addedCount", &R::added_count, json::defaulted),
                           json::field("removedCount", &R::removed_count, json::defaulted),
                           json::field("changedCount", &R::changed_count, json::defaulted),
                           json::field("nextCursor", &R::next_cursor));
  }
};

}  // namespace datasets::versions
