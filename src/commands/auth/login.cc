// `auth login` as a whole: the device code, the browser and the instructions, the token poll with its
// deadline and Ctrl-C, the sign-in with the token it gives, and what the login takes from its surroundings.
#include "commands/auth/login.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "api/exchange.h"
#include "base/os_error.h"
#include "cli/io.h"
#include "commands/auth/browser.h"
#include "commands/auth/credentials.h"
#include "output.h"
#include "runtime.h"

namespace auth {

// Lets a caller add its own line end without doubling one: "denied \r\n" becomes "denied". Text
// made only of these characters becomes empty.
std::string without_trailing_space(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

// Runs the login in order: client, config file, device code, token poll, sign-in, save. Each step
// returns its failure at once, and nothing is saved before the sign-in has succeeded.
cli::Outcome login(const GlobalOptions& globals, const LoginArgs& args, cli::OutputWriter& out,
                   const LoginEnvironment& env) {
  // An empty --base-url counts as not given. The URL chosen here is also the one saved with the
  // credential.
  const std::string base_url = args.base_url && !args.base_url->empty() ? *args.base_url : env.default_base_url;
  auto client = api::QuorvaneClient::create(base_url, globals.client_id.value_or(env.default_client_id), std::string(),
                                            runtime::user_agent(), env.client_options);
  if (!client) {
    return cli::Outcome::failure("Login failed: " + output::terminal_text(client.error().text()) + "\n");
  }
  client->set_debug(globals.debug);

  // Loaded and located before any request, so a config file that cannot be used fails now and not
  // after the user has authorised in the browser.
  auto config = CredentialFile::load(globals.config_path, env.environment);
  if (!config) return cli::Outcome::failure("Login failed: " + output::terminal_text(config.error()));
  if (auto path = config->path(); !path)
    return cli::Outcome::failure("Login failed: " + output::terminal_text(path.error()));

  api::CancellationToken token = env.cancellation_token();
  // Looks at the token before the text, so a step that failed because of Ctrl-C ends as cancelled.
  // The empty text complete_login gives for Ctrl-C relies on this.
  auto failed = [&](const std::string& text) {
    if (token.is_cancelled()) return cli::Outcome::cancelled();
    return cli::Outcome::failure("Login failed: " + text + "\n");
  };

  auto started = start_login(*client, out, token, env);
  if (!started) return std::move(started).error();

  auto id_token = complete_login(*client, started->device_code, token, *env.clock, *env.sleeper);
  // Comes before the result is checked, so the browser process is ended after a failed poll as
  // well as a good one.
  stop_browser(started->browser);
  if (!id_token) return failed(id_token.error());

  auto signed_in = sign_in(*client, *id_token, token);
  if (!signed_in) return failed("failed to sign in: " + output::terminal_text(signed_in.error().text()));
  client->set_token(*signed_in);

  if (auto saved = config->save(1, base_url, *signed_in); !saved) {
    return cli::Outcome::failure("Login failed: failed to configure auth: " +
                                 output::terminal_text(without_trailing_space(saved.error())) + "\n");
  }
  return cli::Outcome::success();
}

// The flag changes only the first line; the link is printed either way, in case a started browser
// shows nothing.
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

// Null covers a refused link, no launcher factory, a factory that gives none and a launch that
// failed. None of these ends the login, since the user can still copy the link.
std::unique_ptr<BrowserLauncher> open_browser(const std::string& url, const LoginEnvironment& env) {
  auto link = browser_link(url);
  if (!env.browser || !link) return nullptr;
  auto browser = env.browser();
  if (!browser || !browser->open(*link)) return nullptr;
  return browser;
}

// Resets the caller's pointer too, so calling it again does nothing.
void stop_browser(std::unique_ptr<BrowserLauncher>& browser) {
  if (browser) browser->stop();
  browser.reset();
}

// Fetches the device code, tries the browser, then prints the instructions. The browser comes
// first because the wording depends on whether it started.
qv::Result<StartedLogin, cli::Outcome> start_login(const api::QuorvaneClient& client, cli::OutputWriter& out,
                                                   const api::CancellationToken& token, const LoginEnvironment& env) {
  auto reply = client.send_json<api::DeviceCodeResponse>(api::Method::Post, "/v1/auth/device-code",
                                                         DeviceCodeRequest{client.client_id()}, token, false);
  if (!reply) {
    if (token.is_cancelled()) return qv::fail(cli::Outcome::cancelled());
    return qv::fail(cli::Outcome::failure(
        "Login failed: failed to fetch device code: " + output::terminal_text(reply.error().text()) + "\n"));
  }
  StartedLogin started{std::move(reply).value(), nullptr};
  started.browser = open_browser(started.device_code.verification_uri_complete, env);
  std::string text = login_instructions(started.device_code, started.browser != nullptr);
  auto written = out.write_all(text);
  // Flushed so that the link and code are visible before the poll starts waiting for the user.
  if (written) written = out.flush();
  if (!written) {
    // On this path the caller never receives the launcher, so it has to be stopped here.
    stop_browser(started.browser);
    // Ctrl-C ending a wait for room in the output is the Ctrl-C outcome, with no line of its own.
    if (written.error() == std::errc::operation_canceled || token.is_cancelled())
      return qv::fail(cli::Outcome::cancelled());
    return qv::fail(
        cli::Outcome::failure("failed to write login instructions: " + qv::os_error_text(written.error()) + "\n"));
  }
  return started;
}

// Makes one poll attempt and turns the reply into an id token or an error; whether to try again is
// left to classify and the loop in complete_login.
qv::Result<std::string, api::ApiError> request_token(const api::QuorvaneClient& client, const std::string& device_code,
                                                     const api::CancellationToken& token) {
  auto builder = client.request_with_auth(api::Method::Post, "/v1/auth/token", false);
  if (!builder) return qv::fail(std::move(builder).error());
  auto body = api::encode_json(TokenRequest{client.client_id(), device_code});
  if (!body) return qv::fail(std::move(body).error());
  builder->json_body(std::move(body).value());
  api::OptionalToken optional = token;
  auto reply = api::with_optional_cancellation(
      optional, [&] { return client.send_signed(std::move(builder).value(), optional, false); });
  if (!reply) return qv::fail(std::move(reply).error());
  switch (reply->status()) {
    case 200: {
      // The body is read under the same token as the request, so a 200 whose body stalls can still
      // be cancelled.
      auto decoded =
          api::with_optional_cancellation(optional, [&] { return api::read_reply<TokenResponse>(*reply, optional); });
      if (!decoded) return qv::fail(std::move(decoded).error());
      return std::move(decoded->id_token);
    }
    case 401:
      return qv::fail(api::ApiError::unauthorized());
    // The usual answer while the user has not yet authorised: classify maps the Forbidden kind to
    // Pending, so polling goes on.
    case 403:
      return qv::fail(api::ApiError::forbidden());
    default:
      // Under the poll token: Ctrl-C or the deadline also ends a stalled error body.
      return qv::fail(api::error_from_response(std::move(reply).value(), optional));
  }
}

// Exchanges the id token from the poll for the bearer token, which is the one that login saves.
qv::Result<std::string, api::ApiError> sign_in(const api::QuorvaneClient& client, const std::string& id_token,
                                               const api::CancellationToken& token) {
  auto signed_in =
      client.send_json<SignInResponse>(api::Method::Post, "/v1/signin", SignInRequest{id_token}, token, false);
  if (!signed_in) return qv::fail(std::move(signed_in).error());
  return std::move(signed_in->bearer_token);
}

// Lets the deadline end a token request in flight or a wait between polls: the poll token is
// cancelled when Ctrl-C cancels the login's token or when the deadline passes, whichever comes first.
class DeadlineRelay {
 public:
  DeadlineRelay(api::CancellationToken interrupt, api::CancellationToken poll, api::Clock& clock,
                std::chrono::steady_clock::time_point deadline);
  ~DeadlineRelay();
  DeadlineRelay(const DeadlineRelay&) = delete;
  DeadlineRelay& operator=(const DeadlineRelay&) = delete;

 private:
  // Declared before thread_ because members are initialised in declaration order and the thread
  // reads this flag as soon as it starts.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The clock is captured by reference and must outlive the thread; the join in the destructor keeps
// that true for a relay destroyed before its clock.
DeadlineRelay::DeadlineRelay(api::CancellationToken interrupt, api::CancellationToken poll, api::Clock& clock,
                             std::chrono::steady_clock::time_point deadline)
    : thread_([this, interrupt, poll, &clock, deadline] {
        constexpr std::chrono::milliseconds kSlice{20};
        while (!done_.load()) {
          // Waiting in slices of 20 ms lets one thread watch the interrupt, the deadline and
          // done_. The deadline is noticed about one slice late at worst.
          if (api::wait_for(interrupt, kSlice) || clock.now() >= deadline) {
            poll.cancel();
            return;
          }
        }
      }) {}

DeadlineRelay::~DeadlineRelay() {
  // Set before the join; otherwise the destructor would wait until Ctrl-C or the deadline ended
  // the loop.
  done_.store(true);
  thread_.join();
}

namespace {

using std::chrono::seconds;

// Longest single wait or deadline we represent; beyond it durations would overflow the clock.
constexpr std::uint64_t kMaxSeconds = 100ull * 365 * 24 * 3600;

// The cap is applied before the cast: the largest 64-bit value would turn into -1 second, but
// becomes 3153600000 seconds instead.
seconds capped_seconds(std::uint64_t n) { return seconds(static_cast<std::int64_t>(std::min(n, kMaxSeconds))); }

// Final ends the poll and the other three continue it; SlowDown also lengthens the interval, and
// Transient is remembered for the expiry message.
enum class PollAnswer { Pending, SlowDown, Transient, Final };

PollAnswer classify(const api::ApiError& e) {
  using Kind = api::ApiError::Kind;
  switch (e.kind()) {
    case Kind::Forbidden:
      return PollAnswer::Pending;
    case Kind::UnexpectedStatus:
      // Tested before the 5xx rule, so a 503 whose message is "slow_down" lengthens the interval.
      // Otherwise a 502 is Transient and a 400 is Final.
      if (e.status() == 429 || e.message() == "slow_down") return PollAnswer::SlowDown;
      return e.status() >= 500 ? PollAnswer::Transient : PollAnswer::Final;
    case Kind::RequestError:
      return PollAnswer::Transient;
    default:
      return PollAnswer::Final;
  }
}

}  // namespace

// Polls until a token, a final error, the deadline or Ctrl-C. An empty error string means Ctrl-C,
// which the caller turns into its cancelled outcome.
qv::Result<std::string, std::string> complete_login(const api::QuorvaneClient& client,
                                                    const api::DeviceCodeResponse& reply,
                                                    const api::CancellationToken& token, api::Clock& clock,
                                                    api::Sleeper& sleeper) {
  // A zero interval would make the loop send requests without a pause.
  std::uint64_t interval = reply.interval == 0 ? 1 : reply.interval;
  const auto deadline = clock.now() + capped_seconds(reply.expires_in);
  std::optional<api::ApiError> last_error;

  // Checked whenever the loop wakes: Ctrl-C first, then the deadline, then the loop's own outcome.
  auto interrupted = [&]() -> std::optional<std::string> {
    if (token.is_cancelled()) return std::string();
    if (clock.now() < deadline) return std::nullopt;
    if (!last_error) return std::string(kExpiredText);
    return std::string(kExpiredText) + " (last error: " + output::terminal_text(last_error->text()) + ")";
  };
  // Tested before the expiry, so Ctrl-C wins even for a code with no lifetime. Neither case sends
  // a request.
  if (token.is_cancelled()) return qv::fail(std::string());
  if (reply.expires_in == 0) return qv::fail(std::string(kExpiredText));

  // Kept apart from the login's token: the deadline cancels only this one, so interrupted() can
  // still tell expiry from Ctrl-C.
  api::CancellationToken poll;
  // Declared after `poll` and so destroyed first; every return from the loop joins the thread.
  DeadlineRelay relay(token, poll, clock, deadline);
  for (;;) {
    auto answer = request_token(client, reply.device_code, poll);
    // Comes before the answer is looked at, because a cancelled request also returns an error that
    // would otherwise be classified as an ordinary one.
    if (auto stop = interrupted()) return qv::fail(std::move(*stop));
    if (answer) return std::move(answer).value();
    const api::ApiError& error = answer.error();
    switch (classify(error)) {
      case PollAnswer::Pending:
        // The server has answered normally, so an earlier transient error no longer explains a
        // later expiry.
        last_error.reset();
        break;
      case PollAnswer::SlowDown:
        // Adds five seconds for the rest of the poll, so 5 becomes 10, then 15. Near the top of
        // the range it stays at the maximum, since wrapping would give a tiny interval.
        interval = interval > std::numeric_limits<std::uint64_t>::max() - 5 ? std::numeric_limits<std::uint64_t>::max()
                                                                            : interval + 5;
        last_error.reset();
        break;
      case PollAnswer::Transient:
        last_error = error;
        break;
      case PollAnswer::Final:
        return qv::fail("failed to request token: " + output::terminal_text(error.text()));
    }
    // Sleeps on the poll token so that the relay can cut the wait short; the check after it then
    // stops the loop before another request.
    sleeper.sleep(capped_seconds(interval), poll);
    if (auto stop = interrupted()) return qv::fail(std::move(*stop));
  }
}

LoginEnvironment default_login_environment() {
  LoginEnvironment env;
  env.default_base_url = std::string(runtime::default_base_url());
  env.default_client_id = std::string(runtime::default_client_id());
  env.clock = api::system_clock();
  env.sleeper = api::system_sleeper();
  // A factory and not a token, so the Ctrl-C token is obtained only when a login asks for it.
  env.cancellation_token = [] { return api::ctrl_c_cancellation_token(); };
  env.browser = [] { return std::make_unique<OpenCommandLauncher>(); };
  return env;
}

cli::Outcome login(const GlobalOptions& globals, const LoginArgs& args, cli::OutputWriter& out,
                   cli::OutputWriter& err) {
  LoginEnvironment env = default_login_environment();
  // Debug lines of the sign-in requests go where the command's other messages go.
  env.client_options.debug_sink = [&err](std::string_view text) { (void)err.write_all(text); };
  // The sink refers to `err`, which outlives the client because the client exists only inside this
  // call.
  return login(globals, args, out, env);
}

}  // namespace auth
