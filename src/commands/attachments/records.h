// MCAP attachments as the /v1/recording-attachments resource lists and returns them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/kit.h"
#include "json/record.h"
#include "records/records.h"

namespace attachments {

// Both views below list the same twelve members in the same order, so a new member has to be added
// to each of them. Members that are not optional must be in the reply: a missing key or a null
// fails the read.
struct Attachment {
  std::string id;
  std::string recording_id;
  std::string site_id;
  std::string name;
  std::string media_type;
  std::string log_time;  // times stay as the server wrote them
  std::string create_time;
  // Unsigned over the full 64 bits; -1 or 1.5 in a reply is an error, not a converted value.
  std::uint64_t crc = 0;
  // Signed, so a reply's -1 is kept and shown as it came.
  std::int64_t size = 0;
  std::string fingerprint;
  std::optional<std::int64_t> data_offset;  // presence, not value, decides: 0 is written
  std::optional<std::string> lake_path;

  static constexpr auto json_fields() {
    using A = Attachment;
    // The order here is the order in which the keys are written.
    return json::record<A>("Attachment", json::field("id", &A::id), json::field("recordingId", &A::recording_id),
                           json::field("siteId", &A::site_id), json::field("name", &A::name),
                           json::field("mediaType", &A::media_type), json::field("logTime", &A::log_time),
                           json::field("createTime", &A::create_time), json::field("crc", &A::crc),
                           json::field("size", &A::size), json::field("fingerprint", &A::fingerprint),
                           json::field("dataOffset", &A::data_offset), json::field("lakePath", &A::lake_path));
  }
  static constexpr auto table_columns() {
    using A = Attachment;
    using records::col;
    // Text members are named directly, while numbers go through a lambda that makes them text. An
    // absent offset gives an empty cell, which keeps it apart from "0".
    return records::columns<A>(
        col("ID", &A::id), col("Recording ID", &A::recording_id), col("Site ID", &A::site_id), col("Name", &A::name),
        col("Media Type", &A::media_type), col("Log Time", &A::log_time), col("Create Time", &A::create_time),
        col("CRC", [](const A& a) { return std::to_string(a.crc); }),
        col("Size", [](const A& a) { return std::to_string(a.size); }), col("Fingerprint", &A::fingerprint),
        col("Data Offset", [](const A& a) { return a.data_offset ? std::to_string(*a.data_offset) : ""; }),
        col("Lake Path", &A::lake_path));
  }
};

// The list's query: the limit always, the offset when not 0, each text when not empty.
struct AttachmentListQuery {
  // The order of the members matters to callers that fill the struct by position.
  std::string device_id;
  std::string device_name;
  std::int64_t limit = cli::kDefaultListLimit;
  // A negative offset is sent too, as only 0 is left out.
  std::int64_t offset = 0;
  // Empty means the request names no project.
  std::string project_id;
  std::string recording_id;
  std::string site_id;
  std::string sort_by;
  std::string sort_order;

  static constexpr auto json_fields() {
    using Q = AttachmentListQuery;
    // Shared by the text fields only. `limit` has no flag, so a query with nothing set still sends
    // `limit=50`.
    constexpr unsigned e = json::omit_empty;
    return json::record<Q>("AttachmentListQuery", json::field("deviceId", &Q::device_id, e),
                           json::field("deviceName", &Q::device_name, e), json::field("limit", &Q::limit),
                           json::field("offset", &Q::offset, json::omit_zero),
                           json::field("projectId", &Q::project_id, e), json::field("recordingId", &Q::recording_id, e),
                           json::field("siteId", &Q::site_id, e), json::field("sortBy", &Q::sort_by, e),
                           json::field("sortOrder", &Q::sort_order, e));
  }
};

// "/v1/recording-attachments/{id}" with the id as one percent-encoded segment.
std::string attachment_path(std::string_view id);

}  // namespace attachments

// Goes with QV_RECORD_INSTANTIATE in records.cc; the type must be named in both places.
QV_RECORD_EXTERN(attachments::Attachment);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(std::vector<attachments::Attachment>);
// Only the writing half, because a query is sent and not read from a reply.
QV_JSON_EXTERN_WRITER(attachments::AttachmentListQuery);
