// The device-code login behind `auth login`, with its seams for tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/client_options.h"
#include "commands/auth/auth.h"

namespace config {
class Environment;
}  // namespace config

namespace auth {

class BrowserLauncher;  // browser.h

// What the login takes from its surroundings; the program uses `default_login_environment`.
struct LoginEnvironment {
  std::string default_base_url;
  std::string default_client_id;
  std::shared_ptr<api::Clock> clock;      // the poll deadline
  std::shared_ptr<api::Sleeper> sleeper;  // the waits between polls
  std::function<api::CancellationToken()> cancellation_token;
  std::function<std::unique_ptr<BrowserLauncher>()> browser;
  api::ClientOptions client_options;
  const config::Environment* environment = nullptr;  // none: the process environment
};

LoginEnvironment default_login_environment();

cli::Outcome login(const GlobalOptions& globals, const LoginArgs& args, cli::OutputWriter& out,
                   const LoginEnvironment& env);

// A save error's text without its line end, for messages that add their own.
std::string without_trailing_space(std::string text);

inline constexpr std::string_view kExpiredText =
    "the login request expired before it was authorized; run `quorvane auth login` again";

}  // namespace auth
