// `sites notify-bucket`: tells a Primary Site by hand that an object in its bucket was created or
// removed. It authenticates with a Site Bucket Notification Token, never with the user's login.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/kit.h"
#include "json/record.h"

namespace sites {

inline constexpr std::string_view kNotificationTokenVariable = "QUORVANE_SITE_NOTIFICATION_TOKEN";

// The body of POST /v1/site-bucket-notifications: what was given, nothing as null.
struct BucketNotificationRequest {
  std::string message_id;
  std::string file_name;
  std::string bucket_name;
  std::optional<std::string> storage_provider;  // a required option: always given
  std::optional<std::string> azure_storage_account_name;
  std::optional<std::string> notification_type;
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> project_id;
  std::optional<std::string> session_id;
  std::optional<std::string> session_key;

  static constexpr auto json_fields() {
    using R = BucketNotificationRequest;
    return json::record<R>(
        "BucketNotificationRequest", json::field("messageId", &R::message_id), json::field("fileName", &R::file_name),
        json::field("bucketName", &R::bucket_name), json::field("storageProvider", &R::storage_provider),
        json::field("azureStorageAccountName", &R::azure_storage_account_name),
        json::field("notificationType", &R::notification_type), json::field("deviceId", &R::device_id),
        json::field("deviceName", &R::device_name), json::field("projectId", &R::project_id),
        json::field("sessionId", &R::session_id), json::field("sessionKey", &R::session_key));
  }
};

struct SiteBucketNotificationArgs {
  static constexpr cli::CommandInfo command{
      "notify-bucket", "Notify a Primary Site that an object in its bucket was created or removed",
      "Notify a Primary Site that an object in its bucket was created or removed. Most users should have their "
      "storage provider send these notifications automatically instead. This request authenticates with a Site "
      "Bucket Notification Token (qvsbn_...), not your login: pass it with --token or "
      "QUORVANE_SITE_NOTIFICATION_TOKEN."};
  BucketNotificationRequest request;
  cli::EnvDefaulted token;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The refusal of options that do not go together, checked before the token is looked for.
std::optional<std::string> notification_conflict(const BucketNotificationRequest& request);

}  // namespace sites

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN_WRITER(sites::BucketNotificationRequest);
