#include "api/cancel.h"

#include "api/clock.h"
#include "base/interrupt.h"
#include "base/os_error.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace api {

struct CancellationToken::State {
  std::atomic<bool> cancelled{false};
  // Readable once cancelled.
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  bool ctrl_c = false;
  std::uint64_t interrupts_seen = 0;

  State() = default;
  ~State() {
    if (fd >= 0) ::close(fd);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

CancellationToken::CancellationToken() : s_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  if (!s_->cancelled.exchange(true) && s_->fd >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(s_->fd, &one, sizeof one);
  }
}

bool CancellationToken::is_cancelled() const {
  if (s_->cancelled.load()) return true;
  // A Ctrl-C sent and not yet taken counts already: nothing goes on after it.
  if (s_->ctrl_c && qv::interrupted_since(s_->interrupts_seen)) {
    cancel();
    return true;
  }
  return false;
}

int CancellationToken::wake_fd() const { return s_->fd; }
int CancellationToken::interrupt_fd() const { return s_->ctrl_c ? qv::interrupt_wake_fd() : -1; }

void CancellationToken::drain() const {
  // The own descriptor stays readable once cancelled (the flag never clears); only the shared
  // interrupt one is drained, its count carrying the state.
  if (s_->ctrl_c) qv::drain_interrupt_wake();
}

bool CancellationToken::wait_for_nanoseconds(std::int64_t nanoseconds) const {
  using namespace std::chrono;
  auto deadline = steady_clock::now() + std::chrono::nanoseconds(nanoseconds);
  for (;;) {
    if (is_cancelled()) return true;
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) {
      if (steady_clock::now() >= deadline) return is_cancelled();
      left = milliseconds(1);
    }
    // Capped so that a wake-up drained by another waiter is never missed for long.
    int timeout = static_cast<int>(std::min<milliseconds::rep>(left.count(), 200));
    pollfd fds[2] = {{wake_fd(), POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
    int n = ::poll(fds, s_->ctrl_c ? 2 : 1, timeout);
    if (n > 0) drain();
  }
}

CancellationToken ctrl_c_cancellation_token() {
  // Read before interrupts are taken: every one counted from then on is this token's. One sent
  // before this token was made, still pending, is not: the token looks at the pending set too.
  const std::uint64_t seen = qv::interrupts_sent();
  // Without a taker, Ctrl-C would be left to SIGINT's default, ending the command without its
  // clean-up: the command fails instead, naming why.
  if (const std::error_code error = qv::take_interrupts()) {
    throw std::runtime_error("cannot take Ctrl-C: " + qv::os_error_text(error));
  }
  CancellationToken token;
  if (qv::interrupt_wake_fd() >= 0) {
    token.s_->ctrl_c = true;
    token.s_->interrupts_seen = seen;
  }
  return token;
}

namespace {

class SteadyClock : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

class TokenSleeper : public Sleeper {
 public:
  bool sleep(std::chrono::nanoseconds d, const OptionalToken& token) override {
    if (token) return !wait_for(*token, d);
    std::this_thread::sleep_for(d);
    return true;
  }
};

}  // namespace

std::shared_ptr<Clock> system_clock() { return std::make_shared<SteadyClock>(); }
std::shared_ptr<Sleeper> system_sleeper() { return std::make_shared<TokenSleeper>(); }

}  // namespace api
