// The records of the recordings API: a recording with its sites, device, metadata and storage
// location, and the reply to a transfer request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "records/recording_location.h"
#include "records/records.h"

namespace recordings {

// Ties the JSON keys of recordings and transfer replies to struct members, and lays a recording
// out as table columns. Every struct lists its own keys in json_fields, so adding a member also
// means adding its key there. A recording nests two sites, a device and an optional metadata list,
// and table_columns flattens them into text cells through small lambdas. The extern lines at the
// end pair with instantiations in records.cc.
struct Site {
  std::string name;
  std::string id;

  bool operator==(const Site&) const = default;
  static constexpr auto json_fields() {
    return json::record<Site>("Site", json::field("name", &Site::name), json::field("id", &Site::id));
  }
};

// One entry of Recording::metadata. metadata_cell copies both members by hand into an untyped
// object, so a member added here stays out of the table until it is added there as well.
struct MetadataRecord {
  std::string name;
  json::Any metadata;  // any JSON value; null is a value

  static constexpr auto json_fields() {
    return json::record<MetadataRecord>("MetadataRecord", json::field("name", &MetadataRecord::name),
                                        json::field("metadata", &MetadataRecord::metadata));
  }
};

struct Recording {
  std::string id;
  std::string path;
  std::int64_t size = 0;
  std::string created_at;
  std::string imported_at;
  std::string start;
  std::string end;
  std::string import_status;
  Site site;
  Site edge_site;
  records::DeviceSummary device;
  // Absent and empty differ: metadata_cell prints "null" for no list and "[]" for a list with no
  // entries.
  std::optional<std::vector<MetadataRecord>> metadata;
  std::string key;
  std::string session_id;
  std::string project_id;
  std::optional<records::RecordingObjectLocation> location;

  static constexpr auto json_fields() {
    using R = Recording;
    return json::record<R>(
        "Recording", json::field("id", &R::id), json::field("path", &R::path), json::field("size", &R::size),
        json::field("createdAt", &R::created_at), json::field("importedAt", &R::imported_at, json::or_default),
        json::field("start", &R::start), json::field("end", &R::end), json::field("importStatus", &R::import_status),
        json::field("site", &R::site, json::or_default), json::field("edgeSite", &R::edge_site, json::or_default),
        json::field("device", &R::device, json::or_default), json::field("metadata", &R::metadata, json::write_null),
        json::field("key", &R::key, json::or_default), json::field("sessionId", &R::session_id, json::or_default),
        json::field("projectId", &R::project_id), json::field("location", &R::location));
  }

  // The column order here is separate from the key order in json_fields. Size is printed in plain
  // bytes without scaling, so 2048 becomes "2048 B". The location has a JSON key but no column, so
  // a table or CSV row does not show it.
  static constexpr auto table_columns() {
    using R = Recording;
    using records::col;
    return records::columns<R>(
        col("Recording ID", &R::id), col("Path", &R::path),
        col("Size", [](const R& r) { return std::to_string(r.size) + " B"; }), col("Created At", &R::created_at),
        col("Imported At", &R::imported_at), col("Start", &R::start), col("End", &R::end),
        col("Import Status", &R::import_status), col("Site ID", [](const R& r) { return r.site.id; }),
        col("Site Name", [](const R& r) { return r.site.name; }),
        col("Edge Site ID", [](const R& r) { return r.edge_site.id; }),
        col("Edge Site Name", [](const R& r) { return r.edge_site.name; }),
        col("Device ID", [](const R& r) { return r.device.id; }),
        col("Device Name", [](const R& r) { return r.device.name; }),
        col("Metadata", [](const R& r) { return metadata_cell(r.metadata); }), col("Key", &R::key),
        col("Session ID", &R::session_id), col("Project ID", &R::project_id));
  }

  // The metadata list as untyped compact JSON: each entry's keys in ascending order, "null" when
  // the list is absent.
  static std::string metadata_cell(const std::optional<std::vector<MetadataRecord>>& metadata);
};

// Both members are optional because transfer_outcome copes without them: a missing id falls back
// to the one the user typed, and a missing status gives the plain acceptance line.
struct TransferResponse {
  std::optional<std::string> id;
  std::optional<std::string> import_status;

  static constexpr auto json_fields() {
    return json::record<TransferResponse>("TransferResponse", json::field("id", &TransferResponse::id),
                                          json::field("importStatus", &TransferResponse::import_status));
  }
};

}  // namespace recordings

QV_RECORD_EXTERN(recordings::Recording);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(recordings::TransferResponse);
QV_JSON_EXTERN(std::vector<recordings::Recording>);
