// The config file as the sign-in commands see it: loaded, located, and saved with a new credential.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace config {
class Config;
class Environment;
}  // namespace config

namespace auth {

// Behind a pointer, so that the sign-in commands do not include the YAML library.
class CredentialFile {
 public:
  // The file `--config` or the environment locates (none: the process environment), loaded; the
  // failure is the loader's text.
  static qv::Result<CredentialFile, std::string> load(const std::optional<std::string>& config_path,
                                                      const config::Environment* environment);
  CredentialFile(CredentialFile&&) noexcept;
  CredentialFile& operator=(CredentialFile&&) noexcept;
  ~CredentialFile();

  // The file's location, or the "cannot locate the config file ..." text.
  qv::Result<std::string, std::string> path() const;

  // Sets auth_type, base_url and bearer_token, in that order, and saves the file; the failure is
  // the save's text.
  qv::Result<void, std::string> save(std::int64_t auth_type, std::string_view base_url, std::string_view bearer_token);

 private:
  explicit CredentialFile(std::unique_ptr<config::Config> config);
  std::unique_ptr<config::Config> config_;
};

// The saved credential's text ("bearer_token", the environment first); none when it is not set.
std::optional<std::string> saved_bearer_token(const config::Config& config);

}  // namespace auth
