// Pending imports and import errors as the platform lists them, and their queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/kit.h"
#include "json/record.h"
#include "records/records.h"

namespace pending_imports {

// One listed import. The import-errors command decodes its reply into this same type, so a field
// added, renamed or made mandatory here changes that command too. Each value is held as text,
// timestamps included, and nothing here parses or converts them.
struct PendingImport {
  std::string created_at;
  std::string updated_at;
  std::string org_id;
  std::string filename;
  std::string pipeline_stage;
  std::string request_id;
  std::string device_id;
  std::string device_name;
  std::string import_id;
  std::string site_id;
  std::string project_id;
  std::string status;
  std::string error;
  std::string quarantined_at;

  // Seven fields carry the or_default flag because a listed import may lack them, such as deviceId
  // or quarantinedAt. The other seven, from createdAt to requestId plus siteId, carry no flag and
  // are expected in each element. Drop a flag only if the reply is sure to hold that field.
  static constexpr auto json_fields() {
    using P = PendingImport;
    constexpr unsigned d = json::or_default;
    return json::record<P>("PendingImport", json::field("createdAt", &P::created_at),
                           json::field("updatedAt", &P::updated_at), json::field("orgId", &P::org_id),
                           json::field("filename", &P::filename), json::field("pipelineStage", &P::pipeline_stage),
                           json::field("requestId", &P::request_id), json::field("deviceId", &P::device_id, d),
                           json::field("deviceName", &P::device_name, d), json::field("importId", &P::import_id, d),
                           json::field("siteId", &P::site_id), json::field("projectId", &P::project_id, d),
                           json::field("status", &P::status, d), json::field("error", &P::error, d),
                           json::field("quarantinedAt", &P::quarantined_at, d));
  }
  // The order here is the order of the printed columns, and it follows the order of json_fields().
  // A new member has to be added to both lists to show up in JSON as well as in the table.
  static constexpr auto table_columns() {
    using P = PendingImport;
    using records::col;
    return records::columns<P>(
        col("Created at", &P::created_at), col("Updated at", &P::updated_at), col("Org ID", &P::org_id),
        col("Filename", &P::filename), col("Pipeline stage", &P::pipeline_stage), col("Request ID", &P::request_id),
        col("Device ID", &P::device_id), col("Device name", &P::device_name), col("Import ID", &P::import_id),
        col("Site ID", &P::site_id), col("Project ID", &P::project_id), col("Status", &P::status),
        col("Error", &P::error), col("Quarantined at", &P::quarantined_at));
  }
};

// Filters, paging and sorting for the pending-imports list. The member initializers are the values
// used when an option is not given.
struct PendingImportListQuery {
  std::string device_id;
  std::string device_name;
  std::string filename;
  // Optional, so that not filtering on a project at all stays distinct from asking for a
  // particular answer.
  std::optional<std::string> has_project_id;  // "false" with --without-project
  std::string key;
  // Starts at the kit's default, so a list is bounded even when the user names no limit.
  std::int64_t limit = cli::kDefaultListLimit;
  std::int64_t offset = 0;
  std::string project_id;
  std::string request_id;
  std::string site_id;
  std::string site_backfill_job_id;
  std::string sort_by;
  std::string sort_order;
  bool show_completed = false;
  bool show_quarantined = false;
  std::string updated_since;

  // Built with request_record, where the reply type uses record. The wire names are spelled out
  // apart from the members, so renaming a C++ member leaves the request as it was.
  static constexpr auto json_fields() {
    using Q = PendingImportListQuery;
    return json::request_record<Q>(
        "PendingImportListQuery", json::field("deviceId", &Q::device_id), json::field("deviceName", &Q::device_name),
        json::field("filename", &Q::filename), json::field("hasProjectId", &Q::has_project_id),
        json::field("key", &Q::key), json::field("limit", &Q::limit), json::field("offset", &Q::offset),
        json::field("projectId", &Q::project_id), json::field("requestId", &Q::request_id),
        json::field("siteId", &Q::site_id), json::field("siteBackfillJobId", &Q::site_backfill_job_id),
        json::field("sortBy", &Q::sort_by), json::field("sortOrder", &Q::sort_order),
        json::field("showCompleted", &Q::show_completed), json::field("showQuarantined", &Q::show_quarantined),
        json::field("updatedSince", &Q::updated_since));
  }
};

// Filters, paging and sorting for /v1/data/import-errors. ImportErrorListArgs::declare binds most
// members to options, while project_id is set in run() just before the request.
struct ImportErrorListQuery {
  std::string device_name;
  std::string error;
  std::string filename_matches;
  std::int64_t limit = cli::kDefaultListLimit;
  std::int64_t offset = 0;
  std::string project_id;
  std::string site_backfill_job_id;
  std::string sort_by;
  std::string sort_order;

  // A member missing from this list would still be filled from the command line but would not
  // reach the server.
  static constexpr auto json_fields() {
    using Q = ImportErrorListQuery;
    return json::request_record<Q>(
        "ImportErrorListQuery", json::field("deviceName", &Q::device_name), json::field("error", &Q::error),
        json::field("filenameMatches", &Q::filename_matches), json::field("limit", &Q::limit),
        json::field("offset", &Q::offset), json::field("projectId", &Q::project_id),
        json::field("siteBackfillJobId", &Q::site_backfill_job_id), json::field("sortBy", &Q::sort_by),
        json::field("sortOrder", &Q::sort_order));
  }
};

}  // namespace pending_imports

// Pairs with QV_RECORD_INSTANTIATE in records.cc; the two lines have to name the same type.
QV_RECORD_EXTERN(pending_imports::PendingImport);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(std::vector<pending_imports::PendingImport>);
// Queries are sent and not read back, so only their writers are declared.
QV_JSON_EXTERN_WRITER(pending_imports::ImportErrorListQuery);
QV_JSON_EXTERN_WRITER(pending_imports::PendingImportListQuery);
