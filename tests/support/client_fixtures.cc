/*
 * Stands in for time and for the debug output around an API client: a wait is recorded and moves
 * the manual clock on, if one is set, so tests see long waits pass at once.
 */
#include "support/client_fixtures.h"

#include <stdexcept>

namespace qvtest {

std::chrono::steady_clock::time_point ManualClock::now() {
  std::lock_guard<std::mutex> g(mutex_);
  return t_;
}

void ManualClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard<std::mutex> g(mutex_);
  t_ += d;
}

bool RecordingSleeper::sleep(std::chrono::nanoseconds d, const api::OptionalToken& token) {
  {
    // The lock is dropped before on_sleep runs, so that callback may call waits().
    std::lock_guard<std::mutex> g(mutex_);
    waits_.push_back(d);
  }
  if (on_sleep) on_sleep();
  if (clock) clock->advance(d);
  // Read after on_sleep, so a cancellation made there makes this wait return false.
  return !(token && token->is_cancelled());
}

std::vector<std::chrono::nanoseconds> RecordingSleeper::waits() const {
  std::lock_guard<std::mutex> g(mutex_);
  return waits_;
}

api::QuorvaneClient ClientSetup::make(const std::string& base_url, const std::string& token, bool debug) const {
  api::ClientOptions o;
  o.clock = clock;
  o.sleeper = sleeper;
  o.read_timeout = read_timeout;
  o.max_reply_bytes = max_reply_bytes;
  auto out = debug_out;
  o.debug_sink = [out](std::string_view s) { *out += s; };
  auto c = api::QuorvaneClient::create(base_url, "client-id", token, "quorvane-cli/test", o);
  if (!c) throw std::runtime_error("client: " + c.error().text());
  c->set_debug(debug);
  return std::move(c).value();
}

}  // namespace qvtest
