// The JSON codecs of the group's records, requests, queries and replies, compiled here once.
#include "commands/site_notification_tokens/records.h"

QV_JSON_INSTANTIATE(site_notification_tokens::SiteNotificationToken);
QV_JSON_INSTANTIATE(site_notification_tokens::CreatedSiteNotificationToken);
QV_JSON_INSTANTIATE(std::vector<site_notification_tokens::SiteNotificationToken>);
QV_JSON_INSTANTIATE_WRITER(site_notification_tokens::SiteNotificationTokenListQuery);
QV_JSON_INSTANTIATE_WRITER(site_notification_tokens::SiteNotificationTokenRequest);
