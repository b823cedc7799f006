// Coverage ranges as GET /v1/data/coverage lists them, and its query.
#pragma once

#include <optional>
#include <string>

#include "json/record.h"
#include "records/records.h"

namespace coverage {

// Defines the coverage ranges read from the server and the query that asks for them. Each type
// maps its fields to JSON keys in json_fields, and Coverage also maps them to table columns, so a
// new field has to be added to these lists to be read, written or shown. A range holds a device,
// which in turn may hold a pending update.
struct PendingCoverageUpdate {
  std::string next_invalidation_requested_at;

  static constexpr auto json_fields() {
    return json::record<PendingCoverageUpdate>(
        "PendingCoverageUpdate", json::field("nextInvalidationRequestedAt",
                                             &PendingCoverageUpdate::next_invalidation_requested_at, json::or_default));
  }
};

struct CoverageDevice {
  std::string name;
  std::string id;
  // Unset for a null or absent key; an empty object sets it, with an empty time inside.
  std::optional<PendingCoverageUpdate> pending_coverage_update;

  static constexpr auto json_fields() {
    // name and id have no or_default, so a device object must carry both, although a range may
    // lack the device altogether. write_null keeps the key in the output when no update is
    // pending.
    return json::record<CoverageDevice>(
        "CoverageDevice", json::field("name", &CoverageDevice::name), json::field("id", &CoverageDevice::id),
        json::field("pendingCoverageUpdate", &CoverageDevice::pending_coverage_update, json::write_null));
  }
};

struct Coverage {
  std::string device_id;
  CoverageDevice device;
  std::string start;
  std::string end;
  std::string status;
  std::string import_status;

  static constexpr auto json_fields() {
    // or_default turns null or absence into an empty value; start, end and status do without it
    // and refuse both. The field order sets the order of the written keys and the positions used
    // when a record arrives as an array.
    return json::record<Coverage>(
        "Coverage", json::field("deviceId", &Coverage::device_id, json::or_default),
        json::field("device", &Coverage::device, json::or_default), json::field("start", &Coverage::start),
        json::field("end", &Coverage::end), json::field("status", &Coverage::status),
        json::field("importStatus", &Coverage::import_status, json::or_default | json::omit_empty));
  }
  static constexpr auto table_columns() {
    using records::col;
    // The ID column takes the range's own device_id, which can differ from the nested device.id.
    // The lambdas are needed for nested values, which a pointer to a member of Coverage cannot
    // reach.
    return records::columns<Coverage>(
        col("Device ID", &Coverage::device_id), col("Device Name", [](const Coverage& c) { return c.device.name; }),
        col("Start", &Coverage::start), col("End", &Coverage::end), col("Status", &Coverage::status),
        col("Coverage Update Requested At",
            [](const Coverage& c) {
              const auto& pending = c.device.pending_coverage_update;
              return pending ? pending->next_invalidation_requested_at : std::string();
            }),
        col("Import Status", &Coverage::import_status));
  }
};

// Empty strings and a false flag are left out of the URL, so a default query sends no parameters.
struct CoverageListQuery {
  std::string device_id;
  std::string device_name;
  std::string end;
  bool include_edge_recordings = false;
  std::string project_id;
  std::string recording_id;
  std::string recording_key;
  std::string session_id;
  std::string session_key;
  std::string start;
  // Optional, so that a tolerance of 0 is sent as "0" and stays distinct from no tolerance.
  std::optional<std::string> tolerance;

  static constexpr auto json_fields() {
    using Q = CoverageListQuery;
    // The keys stand in alphabetical order, and the URLs expected by the tests depend on it.
    return json::request_record<Q>(
        "CoverageListQuery", json::field("deviceId", &Q::device_id), json::field("deviceName", &Q::device_name),
        json::field("end", &Q::end), json::field("includeEdgeRecordings", &Q::include_edge_recordings),
        json::field("projectId", &Q::project_id), json::field("recordingId", &Q::recording_id),
        json::field("recordingKey", &Q::recording_key), json::field("sessionId", &Q::session_id),
        json::field("sessionKey", &Q::session_key), json::field("start", &Q::start),
        json::field("tolerance", &Q::tolerance));
  }
};

// Seconds as the shortest digits that read back, laid out positionally ("2", "2.5", "0.0000001").
std::string tolerance_text(double seconds);

}  // namespace coverage

QV_RECORD_EXTERN(coverage::Coverage);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(std::vector<coverage::Coverage>);
// Queries are sent and not read back, so a writer is enough.
QV_JSON_EXTERN_WRITER(coverage::CoverageListQuery);
