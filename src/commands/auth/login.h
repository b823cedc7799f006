// The device-code login behind `auth login`, with its seams for tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/cancel.h"
#include "api/client.h"
#include "api/client_options.h"
#include "base/result.h"
#include "commands/auth/browser.h"
#include "commands/auth/commands.h"
#include "commands/auth/records.h"

namespace config {
class Environment;
}  // namespace config

namespace auth {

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

// The steps of the login, each tested on its own.

// The first phase: the device-code request, the browser and the instructions. A failure is the
// finished outcome of the login (the browser is already stopped).
struct StartedLogin {
  api::DeviceCodeResponse device_code;
  std::unique_ptr<BrowserLauncher> browser;
};
qv::Result<StartedLogin, cli::Outcome> start_login(const api::QuorvaneClient& client, cli::OutputWriter& out,
                                                   const api::CancellationToken& token, const LoginEnvironment& env);

// The login instructions written to standard output in one piece.
std::string login_instructions(const api::DeviceCodeResponse& reply, bool browser_started);

// One token poll: 200 gives the identity token, 401 and 403 their bare cases without reading the
// body, anything else the error of the reply.
qv::Result<std::string, api::ApiError> request_token(const api::QuorvaneClient& client, const std::string& device_code,
                                                     const api::CancellationToken& token);

// Polls until the user approves, the request expires, a poll fails for good or Ctrl-C. The failure is
// the text after "Login failed: " (meaningless when the token was cancelled).
qv::Result<std::string, std::string> complete_login(const api::QuorvaneClient& client,
                                                    const api::DeviceCodeResponse& reply,
                                                    const api::CancellationToken& token, api::Clock& clock,
                                                    api::Sleeper& sleeper);

// The sign-in that trades the identity token for the bearer token.
qv::Result<std::string, api::ApiError> sign_in(const api::QuorvaneClient& client, const std::string& id_token,
                                               const api::CancellationToken& token);

// Starts the browser on the link (only an https link); none when it cannot be started.
std::unique_ptr<BrowserLauncher> open_browser(const std::string& url, const LoginEnvironment& env);
void stop_browser(std::unique_ptr<BrowserLauncher>& browser);

}  // namespace auth
