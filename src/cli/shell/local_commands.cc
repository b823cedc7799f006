#include "cli/shell/local_commands.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/args.h"
#include "cli/context.h"
#include "cli/shell/completion.h"
#include "cli/internal_fault.h"
#include "runtime.h"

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
      add_bool_flag(*sub, "--no-descriptions", no_descriptions_, "NO_DESCRIPTIONS",
                    "Disable completion descriptions");
    }
  }
  std::optional<std::string> finish(const CLI::App& cmd) override {
    for (const CLI::App* sub : cmd.get_subcommands()) shell_ = sub->get_name();
    if (shell_.empty()) return "'quorvane completion' requires a subcommand";
    return std::nullopt;
  }
  Outcome run(const Context&) override { not_routed(); }
  std::optional<Outcome> run_local(const LocalContext&) override {
    return completion_script(shell_, no_descriptions_);
  }

 private:
  std::string shell_;
  bool no_descriptions_ = false;
};

class ConfigGroup final : public CommandGroup {
 public:
  void add_to(CLI::App& cmd) override {
    CLI::App* get = cmd.add_subcommand("get", "Get a configuration value");
    set_long_about(*get,
                   "Get a configuration value. QUORVANE_DEFAULT_PROJECT_ID, when set, takes "
                   "precedence over project-id in the config file.");
    add_key(*get);
    CLI::App* set = cmd.add_subcommand("set", "Set a configuration value");
    add_key(*set);
    add_text_positional(*set, "VALUE", value_,
                        "Value to save. Whitespace is trimmed and the value cannot be empty");
    CLI::App* unset = cmd.add_subcommand("unset", "Remove a configuration value");
    add_key(*unset);
  }
  std::optional<std::string> finish(const CLI::App& cmd) override {
    for (const CLI::App* sub : cmd.get_subcommands()) action_ = sub->get_name();
    if (action_.empty()) return "'quorvane config' requires a subcommand";
    if (!config_key_from_name(key_)) return "'quorvane config' was given an unknown key";
    return std::nullopt;
  }
  Outcome run(const Context&) override { not_routed(); }
  std::optional<Outcome> run_local(const LocalContext& ctx) override {
    const config::Environment& env = ctx.env != nullptr ? *ctx.env : config::process_environment();
    qv::FileSystem& fs = ctx.fs != nullptr ? *ctx.fs : qv::real_file_system();
    if (action_ == "get") return run_config_get(ctx.config_path, ctx.err, env, fs);
    if (action_ == "set") return run_config_set(value_, ctx.config_path, ctx.err, env, fs);
    return run_config_unset(ctx.config_path, ctx.err, env, fs);
  }

 private:
  void add_key(CLI::App& sub) { add_choice_option(sub, "KEY", key_, "KEY", "", {"project-id"}); }
  std::string action_;
  std::string key_;
  std::string value_;
};

}  // namespace

Outcome version_outcome() { return Outcome::success(fmt::format("{}\n", runtime::kVersion)); }

std::unique_ptr<CommandGroup> make_version_command() { return std::make_unique<VersionCommand>(); }
std::unique_ptr<CommandGroup> make_completion_group() { return std::make_unique<CompletionGroup>(); }
std::unique_ptr<CommandGroup> make_config_group() { return std::make_unique<ConfigGroup>(); }

}  // namespace cli
