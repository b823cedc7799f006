// Topics as GET /v1/data/topics lists them, and its query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/kit.h"
#include "json/record.h"
#include "records/records.h"

namespace topics {

// One row of the reply. All six fields are plain strings, so a number such as a version of 1 is
// refused rather than converted.
struct Topic {
  std::string encoding;
  std::string schema;  // absent reads as empty; null is refused
  std::string schema_encoding;
  std::string schema_name;
  std::string topic;
  std::string version;

  static constexpr auto json_fields() {
    // The order here is part of the format: a reply may give a topic as an array, and then
    // position 0 is encoding, 1 schema, and so on up to 5 for version. Moving a line changes how
    // such rows are read as well as the order in which JSON output is written.
    return json::record<Topic>("Topic", json::field("encoding", &Topic::encoding),
                               json::field("schema", &Topic::schema, json::defaulted | json::omit_empty),
                               json::field("schemaEncoding", &Topic::schema_encoding),
                               json::field("schemaName", &Topic::schema_name), json::field("topic", &Topic::topic),
                               json::field("version", &Topic::version));
  }
  static constexpr auto table_columns() {
    using records::col;
    // Column order is independent of json_fields. Schema comes last because it may be long or
    // empty.
    return records::columns<Topic>(col("Topic", &Topic::topic), col("Schema Name", &Topic::schema_name),
                                   col("Schema Encoding", &Topic::schema_encoding), col("Encoding", &Topic::encoding),
                                   col("Version", &Topic::version), col("Schema", &Topic::schema));
  }
};

// Holds the parsed options until they are written as the request's parameters.
struct TopicListQuery {
  std::string device_id;
  std::string device_name;
  std::string end;
  // Optional, unlike the plain strings around it, so an episode that was not given stays distinct
  // from an empty one.
  std::optional<std::string> episode_id;
  std::optional<std::int32_t> episode_version;
  bool include_schemas = false;
  // Sent even when left at its default, whereas an offset of 0 is omitted.
  std::int64_t limit = cli::kDefaultListLimit;
  std::int64_t offset = 0;
  std::string project_id;
  std::string recording_id;
  std::string recording_key;
  std::string session_id;
  std::string session_key;
  std::string sort_by;
  std::string sort_order;
  std::string start;

  static constexpr auto json_fields() {
    using Q = TopicListQuery;
    // Listed by JSON name in alphabetical order, which is also the order of parameters in the
    // address, for example episodeId, episodeVersion, limit. A new field belongs at its sorted
    // place.
    return json::request_record<Q>(
        "TopicListQuery", json::field("deviceId", &Q::device_id), json::field("deviceName", &Q::device_name),
        json::field("end", &Q::end), json::field("episodeId", &Q::episode_id),
        json::field("episodeVersion", &Q::episode_version), json::field("includeSchemas", &Q::include_schemas),
        json::field("limit", &Q::limit), json::field("offset", &Q::offset), json::field("projectId", &Q::project_id),
        json::field("recordingId", &Q::recording_id), json::field("recordingKey", &Q::recording_key),
        json::field("sessionId", &Q::session_id), json::field("sessionKey", &Q::session_key),
        json::field("sortBy", &Q::sort_by), json::field("sortOrder", &Q::sort_order), json::field("start", &Q::start));
  }
};

}  // namespace topics

QV_RECORD_EXTERN(topics::Topic);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(std::vector<topics::Topic>);
QV_JSON_EXTERN_WRITER(topics::TopicListQuery);
