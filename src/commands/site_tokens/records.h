// Site tokens as the /v1/site-tokens resource exchanges and prints them. The secret of a new
// token lives only in the create reply and in the create command's output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "records/records.h"
#include "records/requests.h"

namespace site_tokens {

struct SiteToken {
  std::string id;
  std::string site_id;
  std::string created_at;  // as the server wrote it

  static constexpr auto json_fields() {
    using T = SiteToken;
    return json::record<T>("SiteToken", json::field("id", &T::id), json::field("siteId", &T::site_id),
                           json::field("createdAt", &T::created_at));
  }
  static constexpr auto table_columns() {
    using T = SiteToken;
    using records::col;
    return records::columns<T>(col("ID", &T::id), col("Site ID", &T::site_id), col("Created At", &T::created_at));
  }
};

// The create reply: the token's keys and, beside them, its secret (empty when the reply has none).
using CreatedSiteToken = records::CreatedWithSecret<SiteToken, "CreatedSiteToken">;

// The request and the list query, shared with the site notification tokens.
using records::SiteTokenListQuery;
using records::SiteTokenRequest;

// "/v1/site-tokens/{id}" with the id as one percent-encoded segment.
std::string site_token_endpoint(std::string_view id);

}  // namespace site_tokens

QV_RECORD_EXTERN(site_tokens::SiteToken);
QV_RECORD_EXTERN(site_tokens::CreatedSiteToken);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(std::vector<site_tokens::SiteToken>);
