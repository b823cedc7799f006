// The relay thread of the token poll: started with the poll, stopped and joined at its end.
#include "commands/auth/deadline_relay.h"

namespace auth {

DeadlineRelay::DeadlineRelay(api::CancellationToken interrupt, api::CancellationToken poll, api::Clock& clock,
                             std::chrono::steady_clock::time_point deadline)
    : thread_([this, interrupt, poll, &clock, deadline] {
        constexpr std::chrono::milliseconds kSlice{20};
        while (!done_.load()) {
          if (api::wait_for(interrupt, kSlice) || clock.now() >= deadline) {
            poll.cancel();
            return;
          }
        }
      }) {}

DeadlineRelay::~DeadlineRelay() {
  done_.store(true);
  thread_.join();
}

}  // namespace auth
