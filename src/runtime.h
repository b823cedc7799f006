// The per-command context of an API command: the client, the configuration and the default
// project with where it came from.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "api/client_options.h"
#include "api/error.h"
#include "base/result.h"

namespace config {
class Config;
class Environment;
}  // namespace config
namespace qv {
class FileSystem;
}  // namespace qv

namespace runtime {

inline constexpr std::string_view kVersion = "v2.2.0";

// "quorvane-cli/v2.2.0".
std::string user_agent();

// Build settings (cmake/extra/config.cmake).
std::string_view default_base_url();
std::string_view default_client_id();
std::string_view api_key_prefix();

struct Runtime {
  api::QuorvaneClient client;
  // Trimmed; empty when there is none.
  std::string default_project_id;
  // Behind a pointer, so that what includes the runtime does not include the YAML library.
  std::shared_ptr<const config::Config> config;
  // "QUORVANE_DEFAULT_PROJECT_ID", "DEFAULT_PROJECT_ID", "default_project_id" or "none".
  std::string_view default_project_source;

  // Whether the configured credential is an API key rather than a sign-in token.
  bool uses_api_key() const;
};

// The default project and the name of its source.
struct DefaultProject {
  std::string id;
  std::string_view source;
};
DefaultProject default_project(const config::Config& cfg);

// The decision of Runtime::uses_api_key on a configuration: the saved auth_type (1 or 2) unless
// QUORVANE_BEARER_TOKEN supplies the token, else the token's prefix.
bool uses_api_key(const config::Config& cfg);

// The text (ending in "\n") for a client that could not be built.
std::string client_error_text(const api::ApiError& error, const config::Environment& env);

// Test seams; the program uses the defaults.
struct LoadOptions {
  const config::Environment* env = nullptr;  // default: the process environment
  qv::FileSystem* fs = nullptr;              // default: the real file system
  // Where the legacy-variable warnings go (the command's standard error); default: nowhere.
  std::function<void(std::string_view)> warn;
  api::ClientOptions client_options;
};

// Loads the configuration (then writing legacy-variable warnings to options.warn) and builds the
// client. Errors are texts ending in "\n", printed unchanged by the caller.
qv::Result<Runtime, std::string> load(const std::optional<std::string>& config_path,
                                      const std::optional<std::string>& client_id, bool debug,
                                      LoadOptions options = {});

}  // namespace runtime
