// The YAML configuration file (`.quorvanerc` or `--config`), its environment overrides and its
// crash-safe save. A file that holds a token is saved readable by the owner only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The node alone: parsing and emitting stay in config.cc.
#include <yaml-cpp/node/impl.h>
#include <yaml-cpp/node/node.h>

#include "base/file_system.h"
#include "base/result.h"

namespace config {

// The file seam the configuration is read and saved through (base/file_system.h).
using qv::FileSystem;
using qv::real_file_system;

// Reads environment variables as raw bytes; tests substitute a map.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(const std::string& name) const = 0;
};

// The process environment (getenv).
const Environment& process_environment();

// The variable that currently overrides `key`, if one counts as set: QUORVANE_BASE_URL,
// QUORVANE_BEARER_TOKEN, QUORVANE_DEFAULT_PROJECT_ID, else DEFAULT_PROJECT_ID. Other keys: none.
std::optional<std::string> environment_name(std::string_view key, const Environment& env = process_environment());

// The overriding variable's value, unchanged; absent when it is empty or not valid UTF-8.
std::optional<std::string> environment_value(std::string_view key, const Environment& env = process_environment());

// The "warning: ... instead\n" lines for legacy variables, in order (empty when none apply).
std::string legacy_environment_warnings(const Environment& env = process_environment());

// The name of the temporary file used to save `target` (the extension replaced by
// "tmp-{pid}-{n}"): .quorvanerc -> .quorvanerc.tmp-42-0, settings.yaml -> settings.tmp-42-0.
std::filesystem::path temporary_path(const std::filesystem::path& target, long pid, int n);

// Removes the temporary file it holds when destroyed, unless released; removal errors are ignored.
class TemporaryGuard {
 public:
  TemporaryGuard(FileSystem& fs, std::filesystem::path path) : fs_(&fs), path_(std::move(path)) {}
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;
  ~TemporaryGuard() {
    if (armed_) (void)fs_->remove(path_);
  }
  void release() { armed_ = false; }

 private:
  FileSystem* fs_;
  std::filesystem::path path_;
  bool armed_ = true;
};

class Config {
 public:
  // Copies are deep: editing one never changes another.
  Config(const Config& other);
  Config& operator=(const Config& other);
  Config(Config&&) = default;
  Config& operator=(Config&&) = default;

  // Locates the file (`--config` unchanged, else $HOME/.quorvanerc, else $USERPROFILE/.quorvanerc)
  // and loads it; with none of those, an empty configuration without a path. Errors end in "\n".
  static qv::Result<Config, std::string> load_from_path(const std::optional<std::string>& config_path,
                                                        const Environment& env = process_environment(),
                                                        FileSystem& fs = real_file_system());

  // Loads one path: a missing file is an empty mapping that the first save creates. The name of a
  // descriptor the program was not started with (`--config /dev/fd/N`) is missing too, and its
  // save fails as a save into a missing folder does.
  static qv::Result<Config, std::string> load(const std::filesystem::path& path,
                                              const Environment& env = process_environment(),
                                              FileSystem& fs = real_file_system());

  // The file's location, or the "cannot locate the config file ..." text.
  qv::Result<std::filesystem::path, std::string> path() const;

  // The key's value as text, the environment first: null -> "", booleans "true"/"false", numbers
  // in the writer's form (integers decimal), strings unchanged, anything else its YAML, trimmed.
  std::optional<std::string> get_string(std::string_view key) const;

  // Inserts or replaces a top-level entry (a replaced entry keeps its position). A scalar node
  // without a tag is read back by its content (so "123" would become a number): use set_string
  // for text.
  void set(std::string_view key, YAML::Node value);
  void set_string(std::string_view key, std::string_view text);
  void set_integer(std::string_view key, std::int64_t number);

  // Removes a top-level entry; the last entry takes its place. True when the key was present.
  bool remove(std::string_view key);

  // Writes the mapping beside the target under a temporary name, then renames it over the target;
  // a link is written through to its final target, and stays. The new file keeps the old file's
  // mode, without group and other bits when it holds a token (bearer_token); a new file is 0600.
  qv::Result<void, std::string> save() const;

  // The YAML text that save writes.
  qv::Result<std::string, std::string> render() const;

  // The environment this configuration reads its overrides from.
  const Environment& environment() const { return *env_; }

  const YAML::Node& values() const { return values_; }
  const std::optional<std::uint16_t>& file_permissions() const { return file_permissions_; }

 private:
  Config(const Environment& env, FileSystem& fs) : env_(&env), fs_(&fs) {}

  YAML::Node values_{YAML::NodeType::Map};
  std::optional<std::filesystem::path> file_path_;
  std::optional<std::uint16_t> file_permissions_;
  const Environment* env_;
  FileSystem* fs_;
};

}  // namespace config
