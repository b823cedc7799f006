// The first phase of the device-code login: the device code, the browser and the instructions.
#include "commands/auth/login_flow.h"

#include <utility>

#include "base/os_error.h"
#include "cli/io.h"
#include "output.h"

namespace auth {

// Both server values pass through `terminal_text`, so control characters in a reply are not
// printed raw. A defaulted, empty user code just leaves its line blank after the two spaces.
std::string login_instructions(const api::DeviceCodeResponse& reply, bool browser_started) {
  std::string text = browser_started ? "If no window opens, copy/paste the following link into your browser:\n"
                                     : "copy/paste the following link into your browser:\n";
  text += "\n";
  text += output::terminal_text(reply.verification_uri_complete);
  text += "\n\nVerify this code and click 'Authorize' to complete login:  ";
  text += output::terminal_text(reply.user_code);
  text += "\n";
  return text;
}

// Null is a normal result: the login goes on with the link as text. The launcher gets the link
// that `browser_link` returns, not the raw `url`. One whose `open` fails is dropped here without
// `stop`.
std::unique_ptr<BrowserLauncher> open_browser(const std::string& url, const LoginEnvironment& env) {
  auto link = browser_link(url);
  if (!env.browser || !link) return nullptr;
  auto browser = env.browser();
  if (!browser || !browser->open(*link)) return nullptr;
  return browser;
}

// The reset leaves null behind, so a second call does nothing.
void stop_browser(std::unique_ptr<BrowserLauncher>& browser) {
  if (browser) browser->stop();
  browser.reset();
}

qv::Result<StartedLogin, cli::Outcome> start_login(const api::QuorvaneClient& client, cli::OutputWriter& out,
                                                   const api::CancellationToken& token, const LoginEnvironment& env) {
  auto reply = client.send_json<api::DeviceCodeResponse>(api::Method::Post, "/v1/auth/device-code",
                                                         DeviceCodeRequest{client.client_id()}, token, false);
  // A cancelled request also arrives as a failure, so the token decides first; otherwise Ctrl-C
  // would print an error.
  if (!reply) {
    if (token.is_cancelled()) return qv::fail(cli::Outcome::cancelled());
    return qv::fail(cli::Outcome::failure(
        "Login failed: failed to fetch device code: " + output::terminal_text(reply.error().text()) + "\n"));
  }
  StartedLogin started{std::move(reply).value(), nullptr};
  // Opened before the text is built, because the first line depends on whether a browser started.
  started.browser = open_browser(started.device_code.verification_uri_complete, env);
  std::string text = login_instructions(started.device_code, started.browser != nullptr);
  auto written = out.write_all(text);
  // Flushed so that the user sees the link before the caller begins to poll.
  if (written) written = out.flush();
  if (!written) {
    stop_browser(started.browser);
    return qv::fail(
        cli::Outcome::failure("failed to write login instructions: " + qv::os_error_text(written.error()) + "\n"));
  }
  return started;
}

}  // namespace auth
