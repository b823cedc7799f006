// The thread that lets the login's deadline or Ctrl-C end a token poll in progress.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "api/cancel.h"
#include "api/clock.h"

namespace auth {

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
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace auth
