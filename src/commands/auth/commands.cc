// The `auth` group: `login` and `configure-api-key` run locally; `info` goes through the router and shows
// who is signed in, as the server sees the saved credential.
#include "commands/auth/commands.h"

#include <array>
#include <optional>

#include "cli/kit.h"
#include "commands/auth/credentials.h"
#include "commands/auth/records.h"
#include "output.h"
#include "runtime.h"

namespace cli {
namespace {

// Only these three settings reach the local commands; the initialisation is by position, so it
// must follow the field order of auth::GlobalOptions.
auth::GlobalOptions globals_of(const LocalContext& ctx) { return {ctx.config_path, ctx.client_id, ctx.debug}; }

struct AuthConfigureApiKeyArgs {
  static constexpr CommandInfo command{"configure-api-key", "Configure an API key"};
  auth::ConfigureApiKeyArgs args;
  void declare(Declare& d) {
    d.text("--api-key", args.api_key, "API_KEY", "API key for non-interactive use");
    d.text("--base-url", args.base_url, "BASE_URL", auth::base_url_help());
  }
  // Local, so a key can be stored without the loaded runtime that `info` needs.
  std::optional<Outcome> run_local(const LocalContext& ctx) const {
    return configure_api_key(args, globals_of(ctx), ctx.in, ctx.out);
  }
};

struct AuthInfoArgs {
  static constexpr CommandInfo command{"info", "Display information about the currently authenticated user"};
  void declare(Declare&) {}
  Outcome run(const Context& ctx) const { return auth::info(ctx.rt); }
};

struct AuthLoginArgs {
  static constexpr CommandInfo command{"login", "Log in to Quorvane Data Platform"};
  auth::LoginArgs args;
  void declare(Declare& d) { d.text("--base-url", args.base_url, "BASE_URL", auth::base_url_help()); }
  std::optional<Outcome> run_local(const LocalContext& ctx) const {
    return auth::login(globals_of(ctx), args, ctx.out, ctx.err);
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_auth_group() {
  return group<AuthConfigureApiKeyArgs, AuthInfoArgs, AuthLoginArgs>();
}

}  // namespace cli

namespace auth {

// Decides the status in three stages: no saved token fails without a request, an error reply is
// sorted by credential type, and a good reply becomes a one-row table.
cli::Outcome info(const runtime::Runtime& rt) {
  auto token = saved_bearer_token(*rt.config);
  if (!token || token->empty()) return cli::Outcome::failure(std::string(kNotSignedIn));
  const bool api_key = rt.uses_api_key();
  auto me = rt.client.get<MeResponse>("/v1/me");
  if (!me) {
    const api::ApiError& e = me.error();
    // Kind and code must both match. With an API key, a NotFound reply carrying this code counts
    // as signed in, because the server knows the key but has no member to describe. The same reply
    // to a session token is a failure.
    const bool member_required =
        (e.kind() == api::ApiError::Kind::ForbiddenWithDetails || e.kind() == api::ApiError::Kind::NotFound) &&
        e.code() == std::optional<std::string>("MemberCredentialRequired");
    if (api_key && member_required) return cli::Outcome::success("Authenticated with API key\n");
    // Error text passes through terminal_text before it is shown.
    return cli::Outcome::failure("Info command failed: " + output::terminal_text(e.text()) + "\n");
  }
  // The order must match the cells of the row below, which are paired with the headers by position
  // only.
  static constexpr std::array<std::string_view, 5> kHeaders = {"Email", "Email verified", "Org ID", "Org Slug",
                                                               "Admin"};
  output::Rows rows = {
      {me->email, me->email_verified ? "true" : "false", me->org_id, me->org_slug, me->admin ? "true" : "false"}};
  std::string table;
  // The table is drawn into a local string, so a drawing error yields only the failure line and no
  // partial table.
  if (auto drawn = output::render_table(table, kHeaders, rows); !drawn) {
    return cli::Outcome::failure("Info command failed: " + output::terminal_text(drawn.error()) + "\n");
  }
  // An API key that gets this far has a member behind it, hence the different wording from the
  // success above.
  std::string text = api_key ? "Authenticated with personal access token\n" : "Authenticated with session token\n";
  return cli::Outcome::success(text + table);
}

}  // namespace auth
