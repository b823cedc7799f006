// Device tokens as the /v1/device-tokens resource exchanges and prints them. The secret of a new
// token lives only in the create reply and in the create command's output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "records/records.h"

namespace device_tokens {

// Defines the records exchanged with the API: json_fields ties members to JSON keys, and
// table_columns ties them to printed columns. The order in each list is the order of the output.
// CreatedDeviceToken contains a DeviceToken and builds on both of its lists, so a field added here
// also changes what the create command reads and prints.
struct DeviceToken {
  std::string id;
  std::optional<std::string> device_id;  // none: a token that can create a device
  std::string project_id;
  bool enabled = false;
  bool preapproved = false;
  std::string created_at;

  static constexpr auto json_fields() {
    using T = DeviceToken;
    // A missing deviceId is accepted and written back as null, so the key is always in the output.
    // The other fields must be present. The order also matters for reading, since a token may come
    // as an array of values.
    return json::record<T>("DeviceToken", json::field("id", &T::id),
                           json::field("deviceId", &T::device_id, json::write_null),
                           json::field("projectId", &T::project_id), json::field("enabled", &T::enabled),
                           json::field("preapproved", &T::preapproved), json::field("createdAt", &T::created_at));
  }
  static constexpr auto table_columns() {
    using T = DeviceToken;
    using records::col;
    return records::columns<T>(col("ID", &T::id), col("Device ID", &T::device_id), col("Project ID", &T::project_id),
                               col("Enabled", &T::enabled), col("Preapproved", &T::preapproved),
                               col("Created At", &T::created_at));
  }
};

// The create reply: the token's keys and, beside them, its secret (empty when the reply has none).
struct CreatedDeviceToken {
  DeviceToken device_token;
  std::string token;

  static constexpr auto json_fields() {
    using C = CreatedDeviceToken;
    // or_default makes a null or missing token read as "", which the create command tests for.
    // Unlike DeviceToken, this record cannot be read from an array.
    return json::record<C>("CreatedDeviceToken", json::flat(&C::device_token),
                           json::field("token", &C::token, json::or_default));
  }
  static constexpr auto table_columns() {
    using C = CreatedDeviceToken;
    // The Token column follows the columns of the token itself.
    return records::columns_of(&C::device_token, records::col("Token", &C::token));
  }
};

struct CreateDeviceTokenRequest {
  std::optional<std::string> device_id;
  // Not optional like its neighbours: empty means that no project is sent.
  std::string project_id;
  std::optional<bool> enabled;
  std::optional<bool> preapproved;

  static constexpr auto json_fields() {
    using R = CreateDeviceTokenRequest;
    // Unset options are left out but an explicit false is sent, so --preapproved=false with
    // project DEF gives {"projectId":"DEF","preapproved":false}.
    return json::record<R>("CreateDeviceTokenRequest", json::field("deviceId", &R::device_id),
                           json::field("projectId", &R::project_id, json::omit_empty),
                           json::field("enabled", &R::enabled), json::field("preapproved", &R::preapproved));
  }
};

struct EditDeviceTokenRequest {
  // A plain bool, so the key is sent for false too.
  bool enabled = false;

  static constexpr auto json_fields() {
    return json::record<EditDeviceTokenRequest>("EditDeviceTokenRequest",
                                                json::field("enabled", &EditDeviceTokenRequest::enabled));
  }
};

struct DeviceTokenListQuery {
  std::optional<std::string> device_id;

  static constexpr auto json_fields() {
    return json::record<DeviceTokenListQuery>("DeviceTokenListQuery",
                                              json::field("deviceId", &DeviceTokenListQuery::device_id));
  }
};

// "/v1/device-tokens/{id}" with the id as one percent-encoded segment.
std::string device_token_endpoint(std::string_view id);

}  // namespace device_tokens

QV_RECORD_EXTERN(device_tokens::DeviceToken);
QV_JSON_EXTERN(std::vector<device_tokens::DeviceToken>);
QV_RECORD_EXTERN(device_tokens::CreatedDeviceToken);
// Requests and queries are sent and not read, so these use the writer form.
QV_JSON_EXTERN_WRITER(device_tokens::CreateDeviceTokenRequest);
QV_JSON_EXTERN_WRITER(device_tokens::EditDeviceTokenRequest);
QV_JSON_EXTERN_WRITER(device_tokens::DeviceTokenListQuery);
