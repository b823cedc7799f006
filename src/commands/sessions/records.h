// Sessions as the /v1/sessions resource exchanges and prints them: keyed, project-scoped groups
// of one device's recordings with typed custom properties.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "properties/custom_properties.h"
#include "records/records.h"

namespace sessions {

// One recording in a session's list; ids and times are kept exactly as received.
struct SessionRecording {
  std::string id;
  std::string path;
  std::string start;
  std::string end;

  static constexpr auto json_fields() {
    using R = SessionRecording;
    constexpr unsigned text = json::defaulted | json::omit_empty;
    return json::record<R>("SessionRecording", json::field("id", &R::id), json::field("path", &R::path, text),
                           json::field("start", &R::start, text), json::field("end", &R::end, text));
  }
  // The path is shown last although it is read second.
  static constexpr auto table_columns() {
    using R = SessionRecording;
    using records::col;
    return records::columns<R>(col("ID", &R::id), col("Start", &R::start), col("End", &R::end), col("Path", &R::path));
  }
};

struct Session {
  std::string id;
  std::string key;  // empty: the session has none
  std::string project_id;
  std::optional<records::DeviceSummary> device;
  std::string created_at;
  std::string updated_at;
  std::vector<SessionRecording> recordings;
  std::optional<std::uint64_t> recording_count;
  std::string recording_start;
  std::string recording_end;
  std::optional<std::map<std::string, json::Any>> properties;  // present and empty prints {}

  static constexpr auto json_fields() {
    using S = Session;
    // Absent reads as empty, null is refused; only the recording span reads null as empty.
    constexpr unsigned text = json::defaulted | json::omit_empty;
    constexpr unsigned span = json::or_default | json::omit_empty;
    return json::record<S>(
        "Session", json::field("id", &S::id), json::field("key", &S::key, text),
        json::field("projectId", &S::project_id, text), json::field("device", &S::device),
        json::field("createdAt", &S::created_at), json::field("updatedAt", &S::updated_at),
        json::field("recordings", &S::recordings, text), json::field("recordingCount", &S::recording_count),
        json::field("recordingStart", &S::recording_start, span), json::field("recordingEnd", &S::recording_end, span),
        json::field("properties", &S::properties));
  }
  static constexpr auto table_columns() {
    using S = Session;
    using records::col;
    return records::columns<S>(
        col("ID", &S::id), col("Key", &S::key), col("Project ID", &S::project_id),
        col("Device", [](const S& s) { return s.device_cell(); }), col("Created At", &S::created_at),
        col("Updated At", &S::updated_at),
        col("Recordings",
            [](const S& s) { return s.recording_count ? std::to_string(*s.recording_count) : std::string(); }),
        col("Recording Start", &S::recording_start), col("Recording End", &S::recording_end),
        col("Custom Properties", [](const S& s) { return s.properties_cell(); }));
  }
  // "-" without a device, the name alone when its id is empty, else "name (id)".
  std::string device_cell() const;
  // Compact JSON, keys ascending; empty when absent.
  std::string properties_cell() const;
};

struct CreateSessionResponse {
  std::string id;
  std::string key;

  static constexpr auto json_fields() {
    using R = CreateSessionResponse;
    return json::record<R>("CreateSessionResponse", json::field("id", &R::id),
                           json::field("key", &R::key, json::defaulted));
  }
};

struct CreateSessionRequest {
  std::optional<std::string> device_id;
  std::string key;
  std::string project_id;
  std::vector<std::string> recording_ids;
  std::optional<custom_properties::Properties> properties;  // present: written, {} included

  static constexpr auto json_fields() {
    using R = CreateSessionRequest;
    return json::record<R>(
        "CreateSessionRequest", json::field("deviceId", &R::device_id), json::field("key", &R::key, json::omit_empty),
        json::field("projectId", &R::project_id, json::omit_empty),
        json::field("recordingIds", &R::recording_ids, json::omit_empty), json::field("properties", &R::properties));
  }
};

struct PatchSessionRequest {
  // Absent: unchanged; an empty inner value: removed (null); a text: the new key.
  std::optional<std::optional<std::string>> key;
  std::optional<custom_properties::Properties> properties;  // a null value removes that property

  static constexpr auto json_fields() {
    using R = PatchSessionRequest;
    return json::record<R>("PatchSessionRequest", json::field("key", &R::key),
                           json::field("properties", &R::properties));
  }
};

struct PatchSessionRecordingsRequest {
  std::vector<std::string> add_recording_ids;
  std::vector<std::string> remove_recording_ids;

  static constexpr auto json_fields() {
    using R = PatchSessionRecordingsRequest;
    return json::record<R>("PatchSessionRecordingsRequest",
                           json::field("addRecordingIds", &R::add_recording_ids, json::omit_empty),
                           json::field("removeRecordingIds", &R::remove_recording_ids, json::omit_empty));
  }
};

// The query of every request on one session.
struct ProjectQuery {
  std::string project_id;

  static constexpr auto json_fields() {
    return json::record<ProjectQuery>("ProjectQuery",
                                      json::field("projectId", &ProjectQuery::project_id, json::omit_empty));
  }
};

// "/v1/sessions/{session}" with the id or key as one percent-encoded segment.
std::string session_path(std::string_view session);

}  // namespace sessions

QV_RECORD_EXTERN(sessions::SessionRecording);
QV_RECORD_EXTERN(sessions::Session);

// The codecs of the group's replies and the writers of its requests and queries, compiled once in
// records.cc.
QV_JSON_EXTERN(sessions::CreateSessionResponse);
QV_JSON_EXTERN(std::vector<sessions::Session>);
QV_JSON_EXTERN_WRITER(sessions::CreateSessionRequest);
QV_JSON_EXTERN_WRITER(sessions::PatchSessionRecordingsRequest);
QV_JSON_EXTERN_WRITER(sessions::PatchSessionRequest);
QV_JSON_EXTERN_WRITER(sessions::ProjectQuery);
