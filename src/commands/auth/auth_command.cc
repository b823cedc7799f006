// The `auth` subtree. `login` and `configure-api-key` run locally; `info` goes through the router.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "commands/auth/auth.h"
#include "cli/args.h"
#include "cli/context.h"
#include "commands/auth/commands.h"
#include "cli/internal_fault.h"
#include "runtime.h"

namespace cli {
namespace {

class AuthGroup final : public CommandGroup {
 public:
  void add_to(CLI::App& cmd) override {
    const std::string base_url_help = fmt::format("API server (default: {})", runtime::default_base_url());
    CLI::App* configure = cmd.add_subcommand("configure-api-key", "Configure an API key");
    add_text_option(*configure, "--api-key", configure_.api_key, "API_KEY",
                    "API key for non-interactive use");
    add_text_option(*configure, "--base-url", configure_.base_url, "BASE_URL", base_url_help);
    cmd.add_subcommand("info", "Display information about the currently authenticated user");
    CLI::App* login = cmd.add_subcommand("login", "Log in to Quorvane Data Platform");
    add_text_option(*login, "--base-url", login_.base_url, "BASE_URL", base_url_help);
  }
  std::optional<std::string> finish(const CLI::App& cmd) override {
    for (const CLI::App* sub : cmd.get_subcommands()) action_ = sub->get_name();
    if (action_.empty()) return "'quorvane auth' requires a subcommand";
    return std::nullopt;
  }
  std::optional<Outcome> run_local(const LocalContext& ctx) override {
    const auth::GlobalOptions globals{ctx.config_path, ctx.client_id, ctx.debug};
    if (action_ == "login") return auth::login(globals, login_, ctx.out);
    if (action_ == "configure-api-key") return configure_api_key(configure_, globals, ctx.in, ctx.out);
    return std::nullopt;
  }
  Outcome run(const Context& ctx) override {
    if (action_ != "info") unreachable("handled before API dispatch");
    return auth::info(ctx.rt);
  }

 private:
  std::string action_;
  auth::ConfigureApiKeyArgs configure_;
  auth::LoginArgs login_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_auth_group() { return std::make_unique<AuthGroup>(); }

}  // namespace cli
