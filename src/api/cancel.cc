#include "api/cancel.h"

#include "api/clock.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace api {

namespace {

// The interrupt handler only counts and writes one byte to a self-pipe (async-signal-safe); tokens
// compare the count with the one they saw when made.
std::atomic<std::uint64_t> g_interrupts{0};
int g_sig_pipe[2] = {-1, -1};
// Written once, at the first interrupt, and never read.
int g_first_pipe[2] = {-1, -1};
std::once_flag g_install_once;

// The descriptors of InterruptCutOff, each with the thread that last wrote through it.
struct CutOffSlot {
  std::atomic<int> fd{-1};
  std::atomic<pid_t> writer{0};
};
std::array<CutOffSlot, 32> g_cut_off;
// Handlers between reading a slot and cutting its descriptor off: a slot's descriptor is closed
// only once none is, so a number closed and taken by another open is never cut off.
std::atomic<int> g_cutting{0};
// Only interrupts a write on the thread it is sent to; its restart then meets the cut-off.
int g_wake_signal = 0;

pid_t own_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void cut_off_writers() {
  g_cutting.fetch_add(1);
  const pid_t self = own_thread_id();
  for (CutOffSlot& slot : g_cut_off) {
    const int fd = slot.fd.load();
    if (fd < 0) continue;
    // The read end of the first-interrupt pipe: a write to it fails with EBADF.
    (void)::dup3(g_first_pipe[0], fd, O_CLOEXEC);
    const pid_t writer = slot.writer.load();
    if (writer > 0 && writer != self) (void)::syscall(SYS_tgkill, ::getpid(), writer, g_wake_signal);
  }
  g_cutting.fetch_sub(1);
}

void on_wake(int) {}

void on_interrupt(int) {
  int saved = errno;
  const bool first = g_interrupts.fetch_add(1, std::memory_order_relaxed) == 0;
  cut_off_writers();
  char b = 1;
  if (g_sig_pipe[1] >= 0) {
    ssize_t ignored = ::write(g_sig_pipe[1], &b, 1);
    (void)ignored;
  }
  if (first && g_first_pipe[1] >= 0) {
    ssize_t ignored = ::write(g_first_pipe[1], &b, 1);
    (void)ignored;
  }
  errno = saved;
}

bool make_pipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  }
  return true;
}

void drain_fd(int fd) {
  char buf[64];
  while (fd >= 0 && ::read(fd, buf, sizeof buf) > 0) {
  }
}

std::atomic<bool> g_installed{false};

bool install_interrupt_handler() {
  std::call_once(g_install_once, [] {
    if (!make_pipe(g_sig_pipe) || !make_pipe(g_first_pipe)) return;
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    struct sigaction wake {};
    wake.sa_handler = on_wake;
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = SA_RESTART;
    g_wake_signal = SIGRTMIN;
    if (::sigaction(g_wake_signal, &wake, nullptr) != 0) return;
    g_installed = ::sigaction(SIGINT, &sa, nullptr) == 0;
  });
  return g_installed;
}

}  // namespace

struct CancellationToken::State {
  std::atomic<bool> cancelled{false};
  int fds[2] = {-1, -1};
  bool ctrl_c = false;
  std::uint64_t interrupts_seen = 0;

  State() { make_pipe(fds); }
  ~State() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

CancellationToken::CancellationToken() : s_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  if (!s_->cancelled.exchange(true) && s_->fds[1] >= 0) {
    char b = 1;
    ssize_t ignored = ::write(s_->fds[1], &b, 1);
    (void)ignored;
  }
}

bool CancellationToken::is_cancelled() const {
  if (s_->cancelled.load()) return true;
  if (s_->ctrl_c && g_interrupts.load(std::memory_order_relaxed) > s_->interrupts_seen) {
    cancel();
    return true;
  }
  return false;
}

int CancellationToken::wake_fd() const { return s_->fds[0]; }
int CancellationToken::interrupt_fd() const { return s_->ctrl_c ? g_sig_pipe[0] : -1; }

void CancellationToken::drain() const {
  // The own pipe stays readable once cancelled (the flag never clears); only the shared interrupt
  // pipe is drained, its count carrying the state.
  if (s_->ctrl_c) drain_fd(g_sig_pipe[0]);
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

std::uint64_t interrupt_count() { return g_interrupts.load(std::memory_order_relaxed); }

int first_interrupt_fd() { return g_installed ? g_first_pipe[0] : -1; }

InterruptCutOff::InterruptCutOff(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  for (std::size_t i = 0; i < g_cut_off.size(); ++i) {
    int free = -1;
    if (g_cut_off[i].fd.compare_exchange_strong(free, copy)) {
      slot_ = static_cast<int>(i);
      break;
    }
  }
  if (slot_ < 0) {
    ::close(copy);
    return;
  }
  fd_ = copy;
}

InterruptCutOff::~InterruptCutOff() {
  if (slot_ < 0) return;
  CutOffSlot& slot = g_cut_off[static_cast<std::size_t>(slot_)];
  slot.writer.store(0);
  slot.fd.store(-1);
  while (g_cutting.load() != 0) ::sched_yield();
  ::close(fd_);
}

void InterruptCutOff::writing_on_this_thread() const {
  if (slot_ < 0) return;
  thread_local const pid_t self = own_thread_id();
  g_cut_off[static_cast<std::size_t>(slot_)].writer.store(self, std::memory_order_release);
}

InterruptsHeldHere::InterruptsHeldHere() {
  sigset_t interrupt, before;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  held_ = ::pthread_sigmask(SIG_BLOCK, &interrupt, &before) == 0 && sigismember(&before, SIGINT) == 0;
}

InterruptsHeldHere::~InterruptsHeldHere() {
  if (!held_) return;
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
}

CancellationToken ctrl_c_cancellation_token() {
  CancellationToken token;
  if (install_interrupt_handler()) {
    token.s_->ctrl_c = true;
    token.s_->interrupts_seen = g_interrupts.load();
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
