// The token poll of the device-code login: the wait between polls, the deadline and Ctrl-C.
#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "commands/auth/deadline_relay.h"
#include "commands/auth/login_flow.h"
#include "output.h"

namespace auth {
namespace {

using std::chrono::seconds;

// Longest single wait or deadline we represent; beyond it durations would overflow the clock.
constexpr std::uint64_t kMaxSeconds = 100ull * 365 * 24 * 3600;

// The clamp comes before the signed cast, so a count above the int64 range cannot turn into a
// negative duration.
seconds capped_seconds(std::uint64_t n) { return seconds(static_cast<std::int64_t>(std::min(n, kMaxSeconds))); }

enum class PollAnswer { Pending, SlowDown, Transient, Final };

PollAnswer classify(const api::ApiError& e) {
  using Kind = api::ApiError::Kind;
  switch (e.kind()) {
    case Kind::Forbidden:
      return PollAnswer::Pending;
    case Kind::UnexpectedStatus:
      // The message counts whatever the status: a 400 saying slow_down keeps the poll going, and a
      // 503 saying it lengthens the interval instead of counting as transient.
      if (e.status() == 429 || e.message() == "slow_down") return PollAnswer::SlowDown;
      return e.status() >= 500 ? PollAnswer::Transient : PollAnswer::Final;
    case Kind::RequestError:
      return PollAnswer::Transient;
    default:
      return PollAnswer::Final;
  }
}

}  // namespace

qv::Result<std::string, std::string> complete_login(const api::QuorvaneClient& client,
                                                    const api::DeviceCodeResponse& reply,
                                                    const api::CancellationToken& token, api::Clock& clock,
                                                    api::Sleeper& sleeper) {
  std::uint64_t interval = reply.interval == 0 ? 1 : reply.interval;
  // Fixed once, before the first request, so time spent in requests counts against it as well as
  // the waits.
  const auto deadline = clock.now() + capped_seconds(reply.expires_in);
  std::optional<api::ApiError> last_error;

  // Checked whenever the loop wakes: Ctrl-C first, then the deadline, then the loop's own outcome.
  auto interrupted = [&]() -> std::optional<std::string> {
    if (token.is_cancelled()) return std::string();
    if (clock.now() < deadline) return std::nullopt;
    // An error is remembered only while the latest poll failed transiently; a pending or slow-down
    // answer clears it, and then the plain text is used.
    if (!last_error) return std::string(kExpiredText);
    return std::string(kExpiredText) + " (last error: " + output::terminal_text(last_error->text()) + ")";
  };
  if (token.is_cancelled()) return qv::fail(std::string());
  if (reply.expires_in == 0) return qv::fail(std::string(kExpiredText));

  api::CancellationToken poll;
  // Declared after `poll`, so it is destroyed first, on every return path. Requests and sleeps
  // below watch `poll`, not `token`.
  DeadlineRelay relay(token, poll, clock, deadline);
  for (;;) {
    auto answer = request_token(client, reply.device_code, poll);
    // Runs before the answer is looked at, so a token that arrives after Ctrl-C or past the
    // deadline is dropped, and a request cut short by either is not classified as a failure.
    if (auto stop = interrupted()) return qv::fail(std::move(*stop));
    if (answer) return std::move(answer).value();
    const api::ApiError& error = answer.error();
    switch (classify(error)) {
      case PollAnswer::Pending:
        last_error.reset();
        break;
      case PollAnswer::SlowDown:
        // The longer interval stays for all later polls: 1, then 6, then 11. Near the maximum it
        // saturates, since wrapping round would give a tiny wait.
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
    sleeper.sleep(capped_seconds(interval), poll);
    if (auto stop = interrupted()) return qv::fail(std::move(*stop));
  }
}

}  // namespace auth
