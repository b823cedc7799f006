// Monotonic time and waiting, injectable so that tests check the waits asked for, not wall time.
#pragma once

#include <chrono>
#include <memory>

#include "api/cancel.h"

namespace api {

// Waits until the token is cancelled or the duration has passed; true when cancelled.
inline bool wait_for(const CancellationToken& token, std::chrono::nanoseconds d) {
  return token.wait_for_nanoseconds(d.count());
}

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Waits for d, giving up as soon as the token (if any) is cancelled; false when cancelled.
  virtual bool sleep(std::chrono::nanoseconds d, const OptionalToken& token) = 0;
};

std::shared_ptr<Clock> system_clock();
std::shared_ptr<Sleeper> system_sleeper();

}  // namespace api
