// `auth configure-api-key` and `auth info`, with their seams for tests.
#pragma once

#include <string>
#include <string_view>

#include "commands/auth/auth.h"
#include "config.h"
#include "json/record.h"

namespace auth {

struct ApiKeyEnvironment {
  std::string default_base_url;
  const config::Environment* environment = &config::process_environment();
};

cli::Outcome configure_api_key(const ConfigureApiKeyArgs& args, const GlobalOptions& globals, cli::InputReader& in,
                               cli::OutputWriter& out, const ApiKeyEnvironment& env);

// The first run of characters that are not Unicode white space; empty when the line has none.
std::string_view first_word(std::string_view line);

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
