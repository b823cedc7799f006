// Devices as the /v1/devices resource exchanges and prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/kit.h"
#include "json/number.h"
#include "json/record.h"
#include "properties/custom_properties.h"
#include "records/records.h"

namespace devices {

// Describes devices and their requests as C++ structs, and maps each to JSON through one
// json_fields() list. Device is what the service sends: it is read from JSON and turned into table
// cells by table_columns(). DeviceRequest and the two query structs travel the other way and are
// declared for writing alone. Whether a value appears in the output depends on its field type and
// flags: an unset optional is left out, while a plain string needs a flag or a request_record to
// be dropped when empty.
struct Device {
  std::string id;
  std::string name;
  json::Any properties;  // whatever the server sent; absent reads as null
  std::string created_at;
  std::string updated_at;
  std::string project_id;
  // The optionals keep "not sent" apart from false: a missing or null value reads as unset, prints
  // an empty cell and is left out when written, while false prints as "false".
  std::optional<bool> enabled;
  std::optional<bool> remote_access_enabled;
  std::optional<json::Number> retain_recordings_seconds;  // kept as read: 3600.0 stays 3600.0
  std::optional<bool> auto_delete_after_import;

  // The order here is the order of the written keys, and also the positions when a device comes as
  // a JSON array, so moving a field changes both.
  static constexpr auto json_fields() {
    using D = Device;
    // A missing or null date reads as "", and "" is left out when written. The id, name and
    // projectId fields take no flag, so a device without one of them fails to read.
    constexpr unsigned text = json::or_default | json::omit_empty;
    return json::record<D>(
        "Device", json::field("id", &D::id), json::field("name", &D::name),
        json::field("properties", &D::properties, json::or_default), json::field("createdAt", &D::created_at, text),
        json::field("updatedAt", &D::updated_at, text), json::field("projectId", &D::project_id),
        json::field("enabled", &D::enabled), json::field("remoteAccessEnabled", &D::remote_access_enabled),
        json::field("retainRecordingsSeconds", &D::retain_recordings_seconds),
        json::field("autoDeleteAfterImport", &D::auto_delete_after_import));
  }
  // Cells follow this order, which differs from none of the JSON keys' order. Properties and the
  // retention seconds go through lambdas because their types need turning into text first, with an
  // empty cell when there is no value.
  static constexpr auto table_columns() {
    using D = Device;
    using records::bool_cell;
    using records::col;
    return records::columns<D>(
        col("ID", &D::id), col("Name", &D::name),
        col("Custom Properties", [](const D& d) { return properties_cell(d.properties); }),
        col("Created At", &D::created_at), col("Updated At", &D::updated_at), col("Project ID", &D::project_id),
        col("Enabled", &D::enabled), col("Remote Access Enabled", &D::remote_access_enabled),
        col("Retain Recordings Seconds",
            [](const D& d) { return d.retain_recordings_seconds ? json::to_text(*d.retain_recordings_seconds) : ""; }),
        col("Auto Delete After Import", &D::auto_delete_after_import));
  }
  // Compact JSON, keys ascending; empty for null.
  static std::string properties_cell(const json::Any& properties);
};

// The reply to a create or an edit.
struct DeviceResponse {
  // Both fields are required: neither has a default, so a reply lacking one is a read error.
  std::string id;
  std::string name;

  static constexpr auto json_fields() {
    return json::record<DeviceResponse>("DeviceResponse", json::field("id", &DeviceResponse::id),
                                        json::field("name", &DeviceResponse::name));
  }
};

// The body of a create or an edit: only what is given is sent.
struct DeviceRequest {
  // An empty name or project_id counts as not given and is dropped, so a request cannot carry an
  // empty name.
  std::string name;
  std::string project_id;
  std::optional<custom_properties::Properties> properties;  // present: written, {} included
  std::optional<bool> enabled;
  std::optional<bool> remote_access_enabled;
  // Unlike the number in Device, this is an unsigned integer: a fraction or a negative cannot be
  // sent, and 0 is sent as 0.
  std::optional<std::uint64_t> retain_recordings_seconds;
  std::optional<bool> auto_delete_after_import;

  static constexpr auto json_fields() {
    using R = DeviceRequest;
    return json::record<R>("DeviceRequest", json::field("name", &R::name, json::omit_empty),
                           json::field("projectId", &R::project_id, json::omit_empty),
                           json::field("properties", &R::properties), json::field("enabled", &R::enabled),
                           json::field("remoteAccessEnabled", &R::remote_access_enabled),
                           json::field("retainRecordingsSeconds", &R::retain_recordings_seconds),
                           json::field("autoDeleteAfterImport", &R::auto_delete_after_import));
  }
};

struct DeviceListQuery {
  std::int64_t limit = cli::kDefaultListLimit;
  std::int64_t offset = 0;
  std::string project_id;
  std::optional<std::string> query;  // present and empty: sent as "query="
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_order;

  static constexpr auto json_fields() {
    using Q = DeviceListQuery;
    // request_record drops an offset of 0 and an empty projectId without flags on the fields; a
    // default query gives just "limit=50".
    return json::request_record<Q>("DeviceListQuery", json::field("limit", &Q::limit),
                                   json::field("offset", &Q::offset), json::field("projectId", &Q::project_id),
                                   json::field("query", &Q::query), json::field("sortBy", &Q::sort_by),
                                   json::field("sortOrder", &Q::sort_order));
  }
};

// The query of the requests for one device (and one property time interval).
struct ProjectQuery {
  std::string project_id;

  static constexpr auto json_fields() {
    // A plain record, so the flag is what drops an empty project and leaves the whole query empty.
    return json::record<ProjectQuery>("ProjectQuery",
                                      json::field("projectId", &ProjectQuery::project_id, json::omit_empty));
  }
};

// "/v1/devices/{device}" with the name or id as one percent-encoded segment.
std::string device_path(std::string_view device);

}  // namespace devices

QV_RECORD_EXTERN(devices::Device);
QV_JSON_EXTERN(std::vector<devices::Device>);
QV_JSON_EXTERN(devices::DeviceResponse);
QV_JSON_EXTERN_WRITER(devices::DeviceRequest);
QV_JSON_EXTERN_WRITER(devices::DeviceListQuery);
QV_JSON_EXTERN_WRITER(devices::ProjectQuery);
