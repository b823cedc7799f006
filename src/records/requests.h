// Request bodies and queries that several groups send: the empty JSON object of a request that
// carries nothing, and the site a new site token is for or a list of them is filtered by.
#pragma once

#include <optional>
#include <string>

#include "json/record.h"

namespace records {

struct EmptyRequest {};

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

namespace json {
template <>
struct Codec<records::EmptyRequest> {
  static void write(Writer& w, const records::EmptyRequest&);
};
}  // namespace json

QV_JSON_EXTERN_WRITER(records::SiteTokenRequest);
QV_JSON_EXTERN_WRITER(records::SiteTokenListQuery);
