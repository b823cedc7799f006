// The client's settings and test seams, apart from api/exchange.h: what holds them (the runtime's
// load options) needs neither the HTTP layer nor the URL type.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "api/clock.h"

namespace config {
class Environment;
}  // namespace config

namespace api {

// The largest reply read whole (a JSON answer): far above any real one (a list of 250,000
// sessions is about 108 MB), and a bound on what a reply without end can take.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{256} << 20;

// Test seams; the program uses the defaults.
struct ClientOptions {
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds read_timeout{300'000};   // API instance only
  std::size_t max_reply_bytes = kMaxReplyBytes;      // the largest reply read whole
  std::shared_ptr<Clock> clock;                      // default: the steady clock
  std::shared_ptr<Sleeper> sleeper;                  // default: waits on the token
  std::function<void(std::string_view)> debug_sink;  // the command's standard error; default: none
  const config::Environment* env = nullptr;          // proxy variables; default: the process's
};

}  // namespace api
