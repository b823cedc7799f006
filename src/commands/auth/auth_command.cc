// The `auth` group: `login` and `configure-api-key` run locally; `info` goes through the router.
#include "cli/kit.h"
#include "commands/auth/auth.h"
#include "commands/auth/commands.h"

namespace cli {
namespace {

// Fills GlobalOptions by position: config path, client id, debug. The first two are both optional
// strings in that struct, so swapping them here would still compile.
auth::GlobalOptions globals_of(const LocalContext& ctx) { return {ctx.config_path, ctx.client_id, ctx.debug}; }

struct AuthConfigureApiKeyArgs {
  static constexpr CommandInfo command{"configure-api-key", "Configure an API key"};
  auth::ConfigureApiKeyArgs args;
  void declare(Declare& d) {
    d.text("--api-key", args.api_key, "API_KEY", "API key for non-interactive use");
    d.text("--base-url", args.base_url, "BASE_URL", auth::base_url_help());
  }
  // Needs the input stream as well as the output, because a key not given with --api-key is typed
  // at a prompt.
  std::optional<Outcome> run_local(const LocalContext& ctx) const {
    return configure_api_key(args, globals_of(ctx), ctx.in, ctx.out);
  }
};

struct AuthInfoArgs {
  static constexpr CommandInfo command{"info", "Display information about the currently authenticated user"};
  void declare(Declare&) {}
  // Reached with a loaded runtime, since the status comes from a request made with its client.
  Outcome run(const Context& ctx) const { return auth::info(ctx.rt); }
};

struct AuthLoginArgs {
  static constexpr CommandInfo command{"login", "Log in to Quorvane Data Platform"};
  auth::LoginArgs args;
  void declare(Declare& d) { d.text("--base-url", args.base_url, "BASE_URL", auth::base_url_help()); }
  // The streams keep separate roles: `out` carries the instructions, `err` the debug lines.
  std::optional<Outcome> run_local(const LocalContext& ctx) const {
    return auth::login(globals_of(ctx), args, ctx.out, ctx.err);
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_auth_group() {
  return group<AuthConfigureApiKeyArgs, AuthInfoArgs, AuthLoginArgs>();
}

}  // namespace cli
