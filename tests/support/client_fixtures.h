// Seams for testing code that uses QuorvaneClient: a clock that moves only when told, a sleeper
// that records the waits asked of it, and a client pointed at a fake platform.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/cancel.h"
#include "api/client.h"
#include "api/exchange.h"

namespace qvtest {

class ManualClock : public api::Clock {
 public:
  std::chrono::steady_clock::time_point now() override;
  void advance(std::chrono::nanoseconds d);

 private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point t_{};
};

// Returns at once; records each wait. `on_sleep` runs first (a test may cancel the token there).
class RecordingSleeper : public api::Sleeper {
 public:
  bool sleep(std::chrono::nanoseconds d, const api::OptionalToken& token) override;
  std::vector<std::chrono::nanoseconds> waits() const;

  std::function<void()> on_sleep;
  std::shared_ptr<ManualClock> clock;  // advanced by each wait when set

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> waits_;
};

struct ClientSetup {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
  std::shared_ptr<std::string> debug_out = std::make_shared<std::string>();
  std::chrono::milliseconds read_timeout{300'000};
  std::size_t max_reply_bytes = api::kMaxReplyBytes;

  // A client for `base_url` with these seams; the debug lines are collected in `debug_out`.
  api::QuorvaneClient make(const std::string& base_url, const std::string& token = "tok", bool debug = false) const;
};

}  // namespace qvtest
