#include "commands/site_notification_tokens/records.h"

#include "api/url.h"

namespace site_notification_tokens {

std::string notification_token_endpoint(std::string_view id) {
  return "/v1/site-inbox-notification-tokens/" + url::encode_path_segment(id);
}

}  // namespace site_notification_tokens

// The tables; the JSON codecs are compiled in records_codecs.cc.
QV_RECORD_INSTANTIATE_PRINTER(site_notification_tokens::SiteNotificationToken);
QV_RECORD_INSTANTIATE_PRINTER(site_notification_tokens::CreatedSiteNotificationToken);
