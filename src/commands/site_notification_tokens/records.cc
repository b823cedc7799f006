// The site-notification-token records' codecs and tables, compiled once, and the path of one token.
#include "commands/site_notification_tokens/records.h"

#include "api/url.h"

namespace site_notification_tokens {

std::string notification_token_endpoint(std::string_view id) {
  return "/v1/site-inbox-notification-tokens/" + url::encode_path_segment(id);
}

}  // namespace site_notification_tokens

QV_RECORD_INSTANTIATE(site_notification_tokens::SiteNotificationToken);
QV_RECORD_INSTANTIATE(site_notification_tokens::CreatedSiteNotificationToken);

QV_JSON_INSTANTIATE(std::vector<site_notification_tokens::SiteNotificationToken>);
