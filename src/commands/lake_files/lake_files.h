// `lake-files list`: the MCAP files imports wrote into a self-managed Primary Site's lake bucket.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "json/record.h"
#include "records/records.h"

namespace lake_files {

struct LakeFile {
  std::string path;
  std::vector<std::string> topics;

  static constexpr auto json_fields() {
    return json::record<LakeFile>("LakeFile", json::field("path", &LakeFile::path),
                                  json::field("topics", &LakeFile::topics));
  }
  static constexpr auto table_columns() {
    return records::columns<LakeFile>(records::col("Path", &LakeFile::path),
                                      records::col("Topics", [](const LakeFile& f) { return join_topics(f.topics); }));
  }
  static std::string join_topics(const std::vector<std::string>& topics);
};

struct LakeFileListQuery {
  std::string device_id;
  std::string device_name;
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
        json::field("sessionKey", &Q::session_key), json::field("siteId", &Q::site_id),
        json::field("start", &Q::start), json::field("topic", &Q::topic));
  }
};

struct LakeFileListArgs {
  static constexpr cli::CommandInfo command{
      "list", "List MCAP files in a self-managed Primary Site's lake bucket",
      "List the MCAP files that imports wrote to a self-managed Primary Site's lake bucket. Each imported "
      "recording produces one file per topic. Limit the query with --device-id, --device-name, "
      "--recording-id, or --recording-key. A device query also needs --session-id, --session-key, or "
      "--start and --end at most 24 hours apart. Only self-managed sites are supported."};
  cli::FormatArgs format;
  LakeFileListQuery query;  // the options, as the query sends them (the times once checked)
  void declare(cli::Declare& d);
  std::optional<std::string> check() const;
  cli::Outcome run(const cli::Context& ctx) const;
};

// True when --start and --end both parse and the end lies more than 24 hours after the start,
// compared as instants; a negative span is not too long.
bool exceeds_max_range(const std::string& start, const std::string& end);

}  // namespace lake_files
