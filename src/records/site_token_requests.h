// What the site-token and site-notification-token resources send: the site a new token is for,
// and the site a list is filtered by.
#pragma once

#include <optional>
#include <string>

#include "json/record.h"

namespace records {

struct SiteTokenRequest {
  std::string site_id;

  static constexpr auto json_fields() {
    return json::record<SiteTokenRequest>("SiteTokenRequest", json::field("siteId", &SiteTokenRequest::site_id));
  }
};

struct SiteTokenListQuery {
  std::optional<std::string> site_id;

  static constexpr auto json_fields() {
    return json::record<SiteTokenListQuery>("SiteTokenListQuery", json::field("siteId", &SiteTokenListQuery::site_id));
  }
};

}  // namespace records

QV_JSON_EXTERN_WRITER(records::SiteTokenRequest);
QV_JSON_EXTERN_WRITER(records::SiteTokenListQuery);
