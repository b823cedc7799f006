// The episode record and its member recordings, as the platform describes them. Datasets hold an
// episode as a nested object and read it with the same rules, also from a value already parsed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/record.h"
#include "records/recording_location.h"
#include "records/records.h"

namespace episodes {

// One member recording of an episode; only ever read from replies and shown again.
struct EpisodeRecording {
  std::string id;
  std::string path;
  std::optional<records::RecordingObjectLocation> location;
  std::string start;  // as the platform wrote it, never parsed
  std::string end;
  std::string device_id;
  bool available = false;

  bool operator==(const EpisodeRecording&) const = default;
  static constexpr auto json_fields() {
    using R = EpisodeRecording;
    return json::record<R>("EpisodeRecording", json::field("id", &R::id),
                           json::field("path", &R::path, json::defaulted), json::field("location", &R::location),
                           json::field("start", &R::start, json::defaulted),
                           json::field("end", &R::end, json::defaulted),
                           json::field("deviceId", &R::device_id, json::defaulted | json::omit_empty),
                           json::field("available", &R::available, json::defaulted));
  }
};

struct Episode {
  std::string id;
  std::int32_t version = 0;
  std::int32_t latest_version = 0;
  // Custom-property values; free values keep object keys in byte order, the last repeat wins.
  std::optional<std::map<std::string, json::Any>> properties;
  std::optional<json::Any> creation_context;  // never holds null: null reads as absent
  std::string project_id;
  std::string start_time;  // times stay as the platform wrote them
  std::string end_time;
  std::optional<std::vector<EpisodeRecording>> recordings;
  std::optional<bool> has_missing_recordings;
  std::string created_at;

  bool operator==(const Episode&) const = default;

  static constexpr auto table_columns() {
    using E = Episode;
    using records::col;
    return records::columns<E>(
        col("ID", &E::id), col("Project ID", &E::project_id), col("Start Time", &E::start_time),
        col("End Time", &E::end_time), col("Recordings", [](const E& e) { return e.recording_ids(); }),
        col("Created At", &E::created_at), col("Version", &E::version), col("Latest Version", &E::latest_version),
        col("Custom Properties", [](const E& e) { return e.property_cell(); }),
        col("Missing Recordings", [](const E& e) -> std::string {
          if (!e.has_missing_recordings) return "";
          return *e.has_missing_recordings ? "true" : "false";
        }));
  }
  // The properties as one compact JSON cell, empty when absent.
  std::string property_cell() const;
  // The member recording ids joined with ",", empty when absent.
  std::string recording_ids() const;

  // From a reply body, or from a value an enclosing reader already holds; the same rules.
  static qv::Result<Episode, json::Error> deserialize(std::string_view text);
  static qv::Result<Episode, json::Error> deserialize(const json::Value& held);
  void serialize(std::string& out) const;

  static constexpr auto json_fields() {
    using E = Episode;
    return json::record<E>("Episode", json::field("id", &E::id), json::field("version", &E::version),
                           json::field("latestVersion", &E::latest_version), json::field("properties", &E::properties),
                           json::field("creationContext", &E::creation_context),
                           json::field("projectId", &E::project_id), json::field("startTime", &E::start_time),
                           json::field("endTime", &E::end_time), json::field("recordings", &E::recordings),
                           json::field("hasMissingRecordings", &E::has_missing_recordings),
                           json::field("createdAt", &E::created_at));
  }
};

}  // namespace episodes

QV_RECORD_EXTERN(episodes::Episode);
