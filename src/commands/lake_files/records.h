// Lake files as the platform lists them, and the list's query.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "records/records.h"

namespace lake_files {

// The order in json_fields is also the order of the array form, so swapping the two fields would
// change how ["b.mcap",[]] is read.
struct LakeFile {
  std::string path;
  std::vector<std::string> topics;

  static constexpr auto json_fields() {
    return json::record<LakeFile>("LakeFile", json::field("path", &LakeFile::path),
                                  json::field("topics", &LakeFile::topics));
  }
  // Topics need a function because the list has to fit one cell; the JSON output keeps it as an
  // array.
  static constexpr auto table_columns() {
    return records::columns<LakeFile>(records::col("Path", &LakeFile::path),
                                      records::col("Topics", [](const LakeFile& f) { return join_topics(f.topics); }));
  }
  static std::string join_topics(const std::vector<std::string>& topics);
};

// An empty string means the option was not given, and its key is then left out of the URL. Keys
// are sent in the order json_fields lists them.
struct LakeFileListQuery {
  std::string device_id;
  std::string device_name;
  // Holds the text as typed until run puts the checked time in its place; the same goes for start.
  std::string end;
  std::string recording_id;
  std::string recording_key;
  std::string session_id;
  std::string session_key;
  std::string site_id;
  std::string start;
  std::string topic;

  static constexpr auto json_fields() {
    using Q = LakeFileListQuery;
    return json::request_record<Q>(
        "LakeFileListQuery", json::field("deviceId", &Q::device_id), json::field("deviceName", &Q::device_name),
        json::field("end", &Q::end), json::field("recordingId", &Q::recording_id),
        json::field("recordingKey", &Q::recording_key), json::field("sessionId", &Q::session_id),
        json::field("sessionKey", &Q::session_key), json::field("siteId", &Q::site_id), json::field("start", &Q::start),
        json::field("topic", &Q::topic));
  }
};

}  // namespace lake_files

QV_RECORD_EXTERN(lake_files::LakeFile);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(std::vector<lake_files::LakeFile>);
// Writer only, as the query is sent and not read back.
QV_JSON_EXTERN_WRITER(lake_files::LakeFileListQuery);
