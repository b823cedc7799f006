// The reply that `auth info` shows, and the line it gives when nobody is signed in.
#pragma once

#include <string>
#include <string_view>

#include "json/record.h"

namespace auth {

// Reply of GET /v1/me.
struct MeResponse {
  std::string email;
  bool email_verified = false;
  std::string org_id;
  std::string org_slug;
  bool admin = false;

  static constexpr auto json_fields() {
    return json::record<MeResponse>(
        "MeResponse", json::field("email", &MeResponse::email),
        json::field("emailVerified", &MeResponse::email_verified), json::field("orgId", &MeResponse::org_id),
        json::field("orgSlug", &MeResponse::org_slug), json::field("admin", &MeResponse::admin));
  }
};

inline constexpr std::string_view kNotSignedIn =
    "Not signed in. Run `quorvane auth login` or `quorvane auth configure-api-key` to continue.\n";

}  // namespace auth

// The codecs of the group's exchanges, compiled once in records_codecs.cc.
QV_JSON_EXTERN(auth::MeResponse);
