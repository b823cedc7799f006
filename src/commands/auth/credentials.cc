// The config file behind the sign-in commands, through the configuration layer.
#include "commands/auth/credentials.h"

#include <utility>

#include "config.h"

namespace auth {

// The chosen environment is passed to the loader by reference; a null pointer selects the process
// environment, which lets a caller supply its own.
qv::Result<CredentialFile, std::string> CredentialFile::load(const std::optional<std::string>& config_path,
                                                             const config::Environment* environment) {
  auto config = config::Config::load_from_path(config_path, environment ? *environment : config::process_environment());
  if (!config) return qv::fail(std::move(config).error());
  return CredentialFile(std::make_unique<config::Config>(std::move(config).value()));
}

CredentialFile::CredentialFile(std::unique_ptr<config::Config> config) : config_(std::move(config)) {}
CredentialFile::CredentialFile(CredentialFile&&) noexcept = default;
CredentialFile& CredentialFile::operator=(CredentialFile&&) noexcept = default;
// Defined here, as are the moves, because the header only forward-declares config::Config and
// unique_ptr needs the complete type to destroy it.
CredentialFile::~CredentialFile() = default;

qv::Result<std::string, std::string> CredentialFile::path() const {
  auto path = config_->path();
  if (!path) return qv::fail(std::move(path).error());
  return path->string();
}

// All three values are set in memory before the single save, so the credential is never saved
// without the server it belongs to.
qv::Result<void, std::string> CredentialFile::save(std::int64_t auth_type, std::string_view base_url,
                                                   std::string_view bearer_token) {
  config_->set_integer("auth_type", auth_type);
  config_->set_string("base_url", base_url);
  config_->set_string("bearer_token", bearer_token);
  return config_->save();
}

// An empty value is returned as it is; `info` treats that the same as none.
std::optional<std::string> saved_bearer_token(const config::Config& config) {
  return config.get_string("bearer_token");
}

}  // namespace auth
