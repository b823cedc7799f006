// `auth info`: who is signed in, as the server sees the saved credential.
#include "commands/auth/info.h"

#include <array>
#include <optional>

#include "commands/auth/auth.h"
#include "commands/auth/credentials.h"
#include "output.h"
#include "runtime.h"

namespace auth {

// Checks the saved token first, so that a user who is not signed in gets the hint without a
// request being sent.
cli::Outcome info(const runtime::Runtime& rt) {
  auto token = saved_bearer_token(*rt.config);
  if (!token || token->empty()) return cli::Outcome::failure(std::string(kNotSignedIn));
  // Used twice: it decides whether a refused lookup can still mean success, and which heading a
  // good reply gets.
  const bool api_key = rt.uses_api_key();
  auto me = rt.client.get<MeResponse>("/v1/me");
  if (!me) {
    const api::ApiError& e = me.error();
    // Either error kind qualifies, but only with this exact code; a NotFound without it stays a
    // failure even for an API key.
    const bool member_required =
        (e.kind() == api::ApiError::Kind::ForbiddenWithDetails || e.kind() == api::ApiError::Kind::NotFound) &&
        e.code() == std::optional<std::string>("MemberCredentialRequired");
    if (api_key && member_required) return cli::Outcome::success("Authenticated with API key\n");
    return cli::Outcome::failure("Info command failed: " + output::terminal_text(e.text()) + "\n");
  }
  static constexpr std::array<std::string_view, 5> kHeaders = {"Email", "Email verified", "Org ID", "Org Slug",
                                                               "Admin"};
  // Cells follow the header order, and booleans are spelled out: a verified non-admin shows "true"
  // in the second column and "false" in the last.
  output::Rows rows = {
      {me->email, me->email_verified ? "true" : "false", me->org_id, me->org_slug, me->admin ? "true" : "false"}};
  std::string table;
  if (auto drawn = output::render_table(table, kHeaders, rows); !drawn) {
    return cli::Outcome::failure("Info command failed: " + output::terminal_text(drawn.error()) + "\n");
  }
  std::string text = api_key ? "Authenticated with personal access token\n" : "Authenticated with session token\n";
  return cli::Outcome::success(text + table);
}

}  // namespace auth
