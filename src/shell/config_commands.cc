// `config get|set|unset`: the default project id in the configuration file.
#include <fmt/format.h>

#include "base/utf8.h"
#include "cli/values.h"
#include "output.h"
#include "shell/local_commands.h"

namespace cli {
namespace {

// The name users type and read in messages; `kFileKey` is the same setting as stored in the file.
constexpr std::string_view kKey = "project-id";
constexpr std::string_view kFileKey = "default_project_id";

// Said after every config command while an environment variable overrides the file.
std::string environment_note(const config::Environment& env) {
  const auto name = config::environment_name(kFileKey, env);
  // Empty text lets callers append the result without a check.
  if (!name) return {};
  return fmt::format("{} is set in the environment and takes precedence over {} in the config file\n", *name, kKey);
}

// Writes to `err` at once instead of through the Outcome, so the warning appears even when the
// command then fails.
void warn_legacy(const config::Environment& env, OutputWriter& err) {
  const std::string text = config::legacy_environment_warnings(env);
  if (text.empty()) return;
  (void)err.write_all(text);
  (void)err.flush();
}

}  // namespace

Outcome run_config_get(const std::optional<std::string>& config_path, OutputWriter& err, const config::Environment& env,
                       qv::FileSystem& fs) {
  warn_legacy(env, err);
  auto loaded = config::Config::load_from_path(config_path, env, fs);
  if (!loaded.ok()) return Outcome::failure(output::terminal_text(loaded.error()));
  const auto value = loaded.value().get_string(kFileKey);
  if (!value) return Outcome::failure(fmt::format("No value set for key '{}'\n", kKey));
  // The note goes to stderr, so stdout holds the value alone even when the environment supplied
  // it.
  return Outcome::success(*value + "\n", environment_note(env));
}

// Checks, loads, changes and saves in that order, and each failure returns before the next step. A
// blank value is refused before the file is even loaded.
Outcome run_config_set(const std::string& value, const std::optional<std::string>& config_path, OutputWriter& err,
                       const config::Environment& env, qv::FileSystem& fs) {
  const std::string trimmed(qv::utf8::trim_white_space(value));
  if (trimmed.empty()) {
    return Outcome::failure(
        fmt::format("{} cannot be empty; use `quorvane config unset {}` to remove it\n", kKey, kKey));
  }
  warn_legacy(env, err);
  auto loaded = config::Config::load_from_path(config_path, env, fs);
  if (!loaded.ok()) return Outcome::failure(output::terminal_text(loaded.error()));
  config::Config& cfg = loaded.value();
  cfg.set_string(kFileKey, trimmed);
  auto saved = cfg.save();
  if (!saved.ok()) return Outcome::failure(output::terminal_text(saved.error()));
  // Escaping is for the terminal only; the configuration was given `trimmed` unescaped.
  return Outcome::success({}, fmt::format("Configuration updated: {} = {}\n{}", kKey,
                                          output::escape_terminal_text(trimmed), environment_note(env)));
}

Outcome run_config_unset(const std::optional<std::string>& config_path, OutputWriter& err,
                         const config::Environment& env, qv::FileSystem& fs) {
  warn_legacy(env, err);
  auto loaded = config::Config::load_from_path(config_path, env, fs);
  if (!loaded.ok()) return Outcome::failure(output::terminal_text(loaded.error()));
  config::Config& cfg = loaded.value();
  // The key can be missing from the file while the environment still supplies a value, so this
  // failure carries the note as well. It returns before the save, since nothing changed.
  if (!cfg.remove(kFileKey)) {
    return Outcome::failure(fmt::format("No value set for key '{}'\n{}", kKey, environment_note(env)));
  }
  auto saved = cfg.save();
  if (!saved.ok()) return Outcome::failure(output::terminal_text(saved.error()));
  return Outcome::success({}, fmt::format("Configuration removed: {}\n{}", kKey, environment_note(env)));
}

}  // namespace cli
