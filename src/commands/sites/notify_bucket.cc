/*
 * Turns the command's options into one POST to the bucket notification endpoint, authenticated by
 * a token of its own. declare binds the options to the request body and to the token. run then
 * checks the option combination, looks for the token and scans it for control characters,
 * returning a refusal at the first check that fails. Only after that does it build a client with
 * the token, send the body and turn the result into a confirmation or a failure.
 */
#include "commands/sites/notify_bucket.h"

#include <utility>

#include <fmt/core.h>

#include "api/client.h"
#include "cli/message.h"

namespace sites {
namespace {

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8): a line break
// copied along with a token must not turn into a second header line or a refused request that
// echoes the secret.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a byte such as 0xc3 would be negative and count as
    // below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // 0xc2 leads the two-byte forms of U+0080 to U+00BF, so the next byte decides: c2 85 (U+0085)
    // is a control, c2 a0 (U+00A0) is not. The length test keeps a trailing 0xc2 from reading past
    // the end.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

}  // namespace

void SiteBucketNotificationArgs::declare(cli::Declare& d) {
  d.text("--message-id", request.message_id, "MESSAGE_ID",
         "Unique message ID; object-created notifications are deduplicated on it", cli::parse_non_blank)
      .required();
  d.text("--file-name", request.file_name, "FILE_NAME", "Name of the object in the bucket", cli::parse_non_blank)
      .required();
  d.text("--bucket-name", request.bucket_name, "BUCKET_NAME", "Bucket name", cli::parse_non_blank).required();
  // Values outside the list are refused while parsing, so notification_conflict can compare exact
  // lowercase strings.
  d.choice("--storage-provider", request.storage_provider, "STORAGE_PROVIDER",
           "Storage provider of the bucket; must match the site's inbox or indexed bucket",
           {"google_cloud", "aws", "azure", "s3_compatible"})
      .required()
      .refuses_hyphen_values();
  d.text("--azure-storage-account-name", request.azure_storage_account_name, "AZURE_STORAGE_ACCOUNT_NAME",
         "Azure storage account that contains the container; only valid with --storage-provider azure, and "
         "required there for bring-your-own-storage sites",
         cli::parse_non_blank);
  d.choice("--notification-type", request.notification_type, "NOTIFICATION_TYPE",
           "Kind of object event (default: object_created)", {"object_created", "object_removed"})
      .refuses_hyphen_values();
  d.text("--device-id", request.device_id, "DEVICE_ID", "Device to associate with the recording (object_created only)",
         cli::parse_id);
  d.text("--device-name", request.device_name, "DEVICE_NAME",
         "Name of the device to associate with the recording; created if it does not exist (object_created only)",
         cli::parse_non_blank);
  d.text("--project-id", request.project_id, "PROJECT_ID",
         "Project to associate with the recording (object_created only)", cli::parse_id);
  d.text("--session-id", request.session_id, "SESSION_ID",
         "Existing session to associate with the recording (object_created only)", cli::parse_id);
  d.text("--session-key", request.session_key, "SESSION_KEY",
         "Key of a session to associate with the recording; ignored with --session-id (object_created only)",
         cli::parse_non_blank);
  d.text_or_env("--token", token, kNotificationTokenVariable, "TOKEN",
                "Site Bucket Notification Token (default: QUORVANE_SITE_NOTIFICATION_TOKEN)", cli::parse_non_blank);
}

// Reports one conflict at most, the Azure one first. An omitted notification type is not equal to
// "object_removed", so the association options stay allowed, in line with the object_created
// default.
std::optional<std::string> notification_conflict(const BucketNotificationRequest& request) {
  if (request.azure_storage_account_name && request.storage_provider != "azure") {
    return "--azure-storage-account-name requires --storage-provider azure";
  }
  if (request.notification_type == "object_removed") {
    // Pointers avoid copying the values. The row order decides which option is named: with both
    // --session-key and --device-name given, the refusal names --device-name.
    const std::pair<const char*, const std::optional<std::string>*> associations[] = {
        {"--device-id", &request.device_id},     {"--device-name", &request.device_name},
        {"--project-id", &request.project_id},   {"--session-id", &request.session_id},
        {"--session-key", &request.session_key},
    };
    for (const auto& [name, value] : associations) {
      if (value->has_value()) return fmt::format("{} only applies to object_created notifications", name);
    }
  }
  return std::nullopt;
}

cli::Outcome SiteBucketNotificationArgs::run(const cli::Context& ctx) const {
  if (auto conflict = notification_conflict(request)) return cli::refusal(*conflict);
  auto found = token.value(ctx);
  if (!found) {
    return cli::refusal(
        fmt::format("Provide a Site Bucket Notification Token with --token or {}", kNotificationTokenVariable));
  }
  // Checked before the client is built, so a refused token never gets into a request. The message
  // names where the token came from, not its text.
  if (has_control_character(*found)) {
    return cli::refusal(fmt::format(
        "The Site Bucket Notification Token from {} contains a control character (a line break copied with it?); "
        "nothing was sent",
        token.given ? std::string_view("--token") : kNotificationTokenVariable));
  }
  // A client of this command's own: the user's token is neither sent nor changed on disk.
  const api::QuorvaneClient client = ctx.client().with_token(std::move(*found));
  // The reply must parse as JSON even though its content is unused: "{}" is accepted, an empty 200
  // body is a failure.
  auto r = client.post<json::Any>("/v1/site-bucket-notifications", request);
  if (!r) {
    // The usual 401 text asks the user to sign in, which would not help here.
    if (r.error().kind() == api::ApiError::Kind::Unauthorized) {
      return cli::refusal("Failed to send bucket notification: the API rejected the Site Bucket Notification Token");
    }
    return cli::failure("Failed to send bucket notification", r.error());
  }
  return cli::confirmation("Bucket notification sent: {}", request.file_name);
}

}  // namespace sites

// Pairs with the extern declaration in the header; it stands outside the namespace, hence the
// qualified name.
QV_JSON_INSTANTIATE_WRITER(sites::BucketNotificationRequest);
