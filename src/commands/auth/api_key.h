// `auth configure-api-key`, with its seams for tests.
#pragma once

#include <string>
#include <string_view>

#include "commands/auth/commands.h"

namespace config {
class Environment;
}  // namespace config

namespace auth {

struct ApiKeyEnvironment {
  std::string default_base_url;
  const config::Environment* environment = nullptr;  // none: the process environment
};

cli::Outcome configure_api_key(const ConfigureApiKeyArgs& args, const GlobalOptions& globals, cli::InputReader& in,
                               cli::OutputWriter& out, const ApiKeyEnvironment& env);

// The first run of characters that are not Unicode white space; empty when the line has none.
std::string_view first_word(std::string_view line);

}  // namespace auth
