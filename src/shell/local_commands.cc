/*
 * Provides the commands that run without the router: version, completion and config. Each does its
 * work in run_local, from a LocalContext that needs no loaded Runtime; for version and completion,
 * reaching run is a fault. The three config commands share one key argument and hand over to the
 * run_config functions, with the context's environment and file system or else the process's own.
 */
#include "shell/local_commands.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cli/args.h"
#include "cli/context.h"
#include "cli/internal_fault.h"
#include "cli/kit.h"
#include "runtime.h"
#include "shell/completion.h"

namespace cli {
namespace {

constexpr std::string_view kHandledBeforeRouter = "handled before API dispatch";

// Local commands never reach the router; one that does is a fault of the main task.
[[noreturn]] void not_routed() { unreachable(kHandledBeforeRouter); }

class VersionCommand final : public CommandGroup {
 public:
  void add_to(CLI::App&) override {}
  Outcome run(const Context&) override { not_routed(); }
  std::optional<Outcome> run_local(const LocalContext&) override { return version_outcome(); }
};

// Relies on the order add_to, finish, run_local: the first binds the flag, the second notes which
// shell was chosen, and the third reads both.
class CompletionGroup final : public CommandGroup {
 public:
  void add_to(CLI::App& cmd) override {
    static constexpr std::pair<const char*, const char*> kShells[] = {
        {"bash", "Generate completions for Bash"},
        {"fish", "Generate completions for Fish"},
        {"powershell", "Generate completions for PowerShell"},
        {"zsh", "Generate completions for Zsh"},
    };
    for (const auto& [name, about] : kShells) {
      CLI::App* sub = cmd.add_subcommand(name, about);
      // All four subcommands set the same member, as the choice of shell is kept separately in
      // `shell_`.
      add_bool_flag(*sub, "--no-descriptions", no_descriptions_, "NO_DESCRIPTIONS", "Disable completion descriptions");
    }
  }
  // Returns an error text, or nothing when the command line is complete. Without a filter, CLI11
  // lists only the subcommands that were parsed, so `completion zsh` leaves "zsh" in `shell_` and
  // a bare `completion` leaves it empty.
  std::optional<std::string> finish(const CLI::App& cmd) override {
    for (const CLI::App* sub : cmd.get_subcommands()) shell_ = sub->get_name();
    if (shell_.empty()) return "'quorvane completion' requires a subcommand";
    return std::nullopt;
  }
  Outcome run(const Context&) override { not_routed(); }
  std::optional<Outcome> run_local(const LocalContext&) override { return completion_script(shell_, no_descriptions_); }

 private:
  std::string shell_;
  bool no_descriptions_ = false;
};

// config get|set|unset KEY: the one key there is, project-id.
struct ConfigKeyArg {
  std::string key;
  void declare(Declare& d) { d.choice_positional("KEY", key, "", {"project-id"}); }
  // The choices given to the parser and the names known to config_key_from_name are separate
  // lists; this refuses a key that is only in the first.
  std::optional<std::string> check() const {
    if (!config_key_from_name(key)) return std::string("'quorvane config' was given an unknown key");
    return std::nullopt;
  }
};

// A null pointer in the context selects the process's own environment. The result is a reference,
// so an environment that is passed in must outlive the command.
const config::Environment& environment_of(const LocalContext& ctx) {
  return ctx.env != nullptr ? *ctx.env : config::process_environment();
}
qv::FileSystem& files_of(const LocalContext& ctx) { return ctx.fs != nullptr ? *ctx.fs : qv::real_file_system(); }

// The key is checked but not passed on, since there is only one it can be.
struct ConfigGetArgs : ConfigKeyArg {
  static constexpr CommandInfo command{
      "get", "Get a configuration value",
      "Get a configuration value. QUORVANE_DEFAULT_PROJECT_ID, when set, takes precedence over project-id in "
      "the config file."};
  std::optional<Outcome> run_local(const LocalContext& ctx) const {
    return run_config_get(ctx.config_path, ctx.err, environment_of(ctx), files_of(ctx));
  }
};

struct ConfigSetArgs : ConfigKeyArg {
  static constexpr CommandInfo command{"set", "Set a configuration value"};
  std::string value;
  // Hides the base version and calls it first, because positionals are filled in the order of
  // declaration: KEY, then VALUE.
  void declare(Declare& d) {
    ConfigKeyArg::declare(d);
    d.positional("VALUE", value, "Value to save. Whitespace is trimmed and the value cannot be empty");
  }
  // Passes the value on as parsed; nothing is trimmed or rejected at this point.
  std::optional<Outcome> run_local(const LocalContext& ctx) const {
    return run_config_set(value, ctx.config_path, ctx.err, environment_of(ctx), files_of(ctx));
  }
};

struct ConfigUnsetArgs : ConfigKeyArg {
  static constexpr CommandInfo command{"unset", "Remove a configuration value"};
  std::optional<Outcome> run_local(const LocalContext& ctx) const {
    return run_config_unset(ctx.config_path, ctx.err, environment_of(ctx), files_of(ctx));
  }
};

}  // namespace

Outcome version_outcome() { return Outcome::success(fmt::format("{}\n", runtime::kVersion)); }

std::unique_ptr<CommandGroup> make_version_command() { return std::make_unique<VersionCommand>(); }
std::unique_ptr<CommandGroup> make_completion_group() { return std::make_unique<CompletionGroup>(); }
std::unique_ptr<CommandGroup> make_config_group() { return group<ConfigGetArgs, ConfigSetArgs, ConfigUnsetArgs>(); }

}  // namespace cli
