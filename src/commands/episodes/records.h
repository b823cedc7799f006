// The episode endpoints' queries, bodies and replies, and the path of one episode.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "episode/record.h"
#include "json/record.h"
#include "records/episode_include.h"
#include "records/time_range.h"

namespace episodes {

// GET /v1/episodes; keys in this order.
struct EpisodeListQuery {
  std::optional<std::string> cursor;           // an empty one is sent; the command leaves it out
  std::string end;                             // as typed in the parsed arguments, RFC 3339 when sent
  std::string exact_recording_ids;             // comma-joined: a list never travels as repeated keys
  std::optional<bool> has_missing_recordings;  // false is sent
  std::string include;
  std::int64_t limit = 50;
  std::string project_id;
  std::optional<std::string> properties_query;  // an empty value is sent
  std::string recording_id;
  std::string sort_by;
  std::string sort_order;
  std::string start;  // as typed in the parsed arguments, RFC 3339 when sent
  static constexpr auto json_fields() {
    using Q = EpisodeListQuery;
    return json::request_record<Q>(
        "EpisodeListQuery", json::field("cursor", &Q::cursor), json::field("end", &Q::end),
        json::field("exactRecordingIds", &Q::exact_recording_ids),
        json::field("hasMissingRecordings", &Q::has_missing_recordings), json::field("include", &Q::include),
        json::field("limit", &Q::limit), json::field("projectId", &Q::project_id),
        json::field("propertiesQuery", &Q::properties_query), json::field("recordingId", &Q::recording_id),
        json::field("sortBy", &Q::sort_by), json::field("sortOrder", &Q::sort_order), json::field("start", &Q::start));
  }
};

// GET /v1/episodes/{id}.
struct EpisodeGetQuery {
  std::optional<std::int32_t> version;
  std::string include;
  static constexpr auto json_fields() {
    return json::record<EpisodeGetQuery>("EpisodeGetQuery", json::field("version", &EpisodeGetQuery::version),
                                         json::field("include", &EpisodeGetQuery::include, json::omit_empty));
  }
};

// One episode to create: from recordings (with an optional window) or from an event.
struct EpisodeInput {
  std::optional<std::string> event_id;
  std::vector<std::string> recordings;
  std::string start_time;
  std::string end_time;
  std::optional<std::map<std::string, json::Any>> properties;  // {} is sent as {}
  static constexpr auto json_fields() {
    using I = EpisodeInput;
    return json::record<I>("EpisodeInput", json::field("eventId", &I::event_id),
                           json::field("recordings", &I::recordings, json::omit_empty),
                           json::field("startTime", &I::start_time, json::omit_empty),
                           json::field("endTime", &I::end_time, json::omit_empty),
                           json::field("properties", &I::properties));
  }
};

// POST /v1/episodes; the project is sent even when empty.
struct CreateEpisodesRequest {
  std::string project_id;
  std::vector<EpisodeInput> episodes;
  static constexpr auto json_fields() {
    return json::record<CreateEpisodesRequest>("CreateEpisodesRequest",
                                               json::field("projectId", &CreateEpisodesRequest::project_id),
                                               json::field("episodes", &CreateEpisodesRequest::episodes));
  }
};

struct EpisodeListResponse {
  std::vector<Episode> episodes;
  static constexpr auto json_fields() {
    return json::page_record<EpisodeListResponse>(
        "EpisodeListResponse", json::field("episodes", &EpisodeListResponse::episodes, json::defaulted));
  }
};

struct CreatedEpisode {
  std::string id;
  bool created = false;  // false: the platform found an identical episode instead
  static constexpr auto json_fields() {
    return json::record<CreatedEpisode>("CreatedEpisode", json::field("id", &CreatedEpisode::id),
                                        json::field("created", &CreatedEpisode::created));
  }
};

struct CreateEpisodesResponse {
  std::vector<CreatedEpisode> episodes;
  static constexpr auto json_fields() {
    return json::record<CreateEpisodesResponse>(
        "CreateEpisodesResponse", json::field("episodes", &CreateEpisodesResponse::episodes, json::defaulted));
  }
};

// "/v1/episodes/" and the id as one percent-encoded segment ("." and ".." are left for the
// client to refuse).
std::string episode_endpoint(std::string_view episode_id);

// The window and include helpers are shared with other groups; episodes names them as its own.
using records::episode_include;
using records::parse_time_range;

}  // namespace episodes

// The body of an edit, in the namespace of the edit commands.
namespace episodes::edit {

// Recordings to add to and remove from an episode.
struct RecordingChanges {
  std::vector<std::string> add;
  std::vector<std::string> remove;
  static constexpr auto json_fields() {
    return json::record<RecordingChanges>("RecordingChanges",
                                          json::field("add", &RecordingChanges::add, json::omit_empty),
                                          json::field("remove", &RecordingChanges::remove, json::omit_empty));
  }
};

// PATCH /v1/episodes/{id}: an absent key leaves that part alone; a property set to null is
// removed.
struct EpisodePatch {
  std::optional<std::int32_t> applies_to_version;
  std::string start_time;
  std::string end_time;
  std::optional<RecordingChanges> recordings;
  std::optional<std::map<std::string, json::Any>> properties;
  static constexpr auto json_fields() {
    using P = EpisodePatch;
    return json::record<P>("EpisodePatch", json::field("appliesToVersion", &P::applies_to_version),
                           json::field("startTime", &P::start_time, json::omit_empty),
                           json::field("endTime", &P::end_time, json::omit_empty),
                           json::field("recordings", &P::recordings), json::field("properties", &P::properties));
  }
};

}  // namespace episodes::edit

QV_JSON_EXTERN_WRITER(episodes::EpisodeListQuery);
QV_JSON_EXTERN_WRITER(episodes::EpisodeGetQuery);
QV_JSON_EXTERN_WRITER(episodes::EpisodeInput);
QV_JSON_EXTERN_WRITER(episodes::CreateEpisodesRequest);
QV_JSON_EXTERN_WRITER(episodes::edit::EpisodePatch);
QV_JSON_EXTERN_WRITER(episodes::edit::RecordingChanges);
QV_JSON_EXTERN(episodes::EpisodeListResponse);
QV_JSON_EXTERN(episodes::CreatedEpisode);
QV_JSON_EXTERN(episodes::CreateEpisodesResponse);
