// Site notification tokens as the /v1/site-inbox-notification-tokens resource exchanges and
// prints them. The secret of a new token lives only in the create reply and in the create
// command's output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "records/records.h"
#include "records/requests.h"

namespace site_notification_tokens {

struct SiteNotificationToken {
  std::string id;
  std::optional<std::string> org_id;  // shown in JSON only
  std::string site_id;
  std::string created_at;  // as the server wrote it

  static constexpr auto json_fields() {
    using T = SiteNotificationToken;
    return json::record<T>("SiteNotificationToken", json::field("id", &T::id), json::field("orgId", &T::org_id),
                           json::field("siteId", &T::site_id), json::field("createdAt", &T::created_at));
  }
  static constexpr auto table_columns() {
    using T = SiteNotificationToken;
    using records::col;
    return records::columns<T>(col("ID", &T::id), col("Site ID", &T::site_id), col("Created At", &T::created_at));
  }
};

// The create reply: the token's keys and, beside them, its secret (empty when the reply has none).
using CreatedSiteNotificationToken = records::CreatedWithSecret<SiteNotificationToken, "CreatedSiteNotificationToken">;

// The request and the list query are the same as the site tokens' (records/requests.h).
using SiteNotificationTokenRequest = records::SiteTokenRequest;
using SiteNotificationTokenListQuery = records::SiteTokenListQuery;

// "/v1/site-inbox-notification-tokens/{id}" with the id as one percent-encoded segment.
std::string notification_token_endpoint(std::string_view id);

}  // namespace site_notification_tokens

QV_RECORD_EXTERN(site_notification_tokens::SiteNotificationToken);
QV_RECORD_EXTERN(site_notification_tokens::CreatedSiteNotificationToken);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(std::vector<site_notification_tokens::SiteNotificationToken>);
