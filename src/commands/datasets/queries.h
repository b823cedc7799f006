// The queries the datasets commands send: the dataset, episode and version lists and the
// comparison of two versions. Apart from the commands so that their codecs compile without the kit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace datasets {

// The default page size of the lists, as the kit's list commands give it.
inline constexpr std::int64_t kListLimit = 50;

struct DatasetListQuery {
  std::optional<std::string> cursor;  // an empty one is sent; the command leaves it out
  std::int64_t limit = kListLimit;
  std::optional<std::string> name;
  std::string project_id;
  std::string sort_by;
  std::string sort_order;

  static constexpr auto json_fields() {
    using Q = DatasetListQuery;
    return json::request_record<Q>("DatasetListQuery", json::field("cursor", &Q::cursor),
                                   json::field("limit", &Q::limit), json::field("name", &Q::name),
                                   json::field("projectId", &Q::project_id), json::field("sortBy", &Q::sort_by),
                                   json::field("sortOrder", &Q::sort_order));
  }
};

struct DatasetEpisodeListQuery {
  std::optional<std::string> cursor;           // an empty one is sent; the command leaves it out
  std::string end;                             // as typed in the parsed arguments, RFC 3339 when sent
  std::optional<bool> has_missing_recordings;  // false is sent
  std::string include;
  std::int64_t limit = kListLimit;
  std::string recording_id;
  std::string sort_by;
  std::string sort_order;
  std::string start;                            // as typed in the parsed arguments, RFC 3339 when sent
  std::optional<std::string> properties_query;  // an empty value is sent

  static constexpr auto json_fields() {
    using Q = DatasetEpisodeListQuery;
    return json::request_record<Q>(
        "DatasetEpisodeListQuery", json::field("cursor", &Q::cursor), json::field("end", &Q::end),
        json::field("hasMissingRecordings", &Q::has_missing_recordings), json::field("include", &Q::include),
        json::field("limit", &Q::limit), json::field("recordingId", &Q::recording_id),
        json::field("sortBy", &Q::sort_by), json::field("sortOrder", &Q::sort_order), json::field("start", &Q::start),
        json::field("propertiesQuery", &Q::properties_query));
  }
};

struct VersionListQuery {
  std::optional<std::string> cursor;  // an empty one is sent; the command leaves it out
  std::int64_t limit = kListLimit;
  std::optional<std::string> sort_order;
  static constexpr auto json_fields() {
    using Q = VersionListQuery;
    return json::request_record<Q>("VersionListQuery", json::field("cursor", &Q::cursor),
                                   json::field("limit", &Q::limit), json::field("sortOrder", &Q::sort_order));
  }
};

// The base version is sent even when it is 0.
struct CompareQuery {
  std::int64_t version = 0;
  std::int64_t limit = kListLimit;
  std::optional<std::string> cursor;  // an empty one is sent; the command leaves it out
  std::string include;
  static constexpr auto json_fields() {
    using Q = CompareQuery;
    return json::record<Q>("CompareQuery", json::field("version", &Q::version), json::field("limit", &Q::limit),
                           json::field("cursor", &Q::cursor), json::field("include", &Q::include, json::omit_empty));
  }
};

}  // namespace datasets

// The codecs of the group's exchanges, compiled once in the group's *_codecs.cc files.
QV_JSON_EXTERN_WRITER(datasets::DatasetEpisodeListQuery);
QV_JSON_EXTERN_WRITER(datasets::DatasetListQuery);
QV_JSON_EXTERN_WRITER(datasets::CompareQuery);
QV_JSON_EXTERN_WRITER(datasets::VersionListQuery);
