#include "base/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/file_system.h"

namespace qv {

namespace {

std::atomic<std::uint64_t> g_interrupts{0};
std::atomic<bool> g_taken{false};
// Set by the taker from before it reads a SIGINT off the signalfd until it has counted it.
std::atomic<bool> g_taking{false};
std::once_flag g_own_once;
std::error_code g_own_error;
// Whether the taker runs; the descriptors below are set before it starts and stay.
std::atomic<bool> g_owned{false};
int g_signal_fd = -1;
// Written at every interrupt, drained by the tokens' waits.
int g_wake_fd = -1;
// Sent to a thread inside a write that may wait, without SA_RESTART: the write returns.
int g_wake_signal = 0;

// The taker's stack: it polls, reads and signals, and needs little; in the program's own memory,
// so that making the thread maps nothing (under an address-space limit, it can always be made).
// The sanitizers' checks need more of it, and their leak check reads all of the program's memory,
// which leaves no page of it inaccessible.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kTakerStack = 512 * 1024;
constexpr bool kGuardPage = false;
#else
constexpr std::size_t kTakerStack = 64 * 1024;
constexpr bool kGuardPage = true;
#endif
constexpr std::size_t kPage = 4096;
alignas(kPage) unsigned char g_taker_stack[kPage + kTakerStack];

// The outputs the taker cuts off and whose writing threads it signals.
struct Slot {
  bool used = false;
  int cut = -1;                          // the duplicate to cut off; -1 when there is none
  std::uint64_t seen = 0;                // interrupts before its OutputFd was made
  std::atomic<pid_t> writing{0};         // the thread inside a write or wait; 0 when none
};
std::array<Slot, 64> g_slots;
// Held by the taker while it cuts and signals, and by whoever fills or empties a slot, so that a
// duplicate is never closed (and its number taken by another open) while it is being cut.
std::mutex g_slots_mutex;

pid_t own_thread_id() {
  thread_local const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  return self;
}

sigset_t interrupt_set() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  return s;
}

// Sent and not yet taken off by the taker.
bool sigint_pending() {
  sigset_t pending;
  return ::sigpending(&pending) == 0 && sigismember(&pending, SIGINT) == 1;
}

// What one write hands a terminal: about a screenful.
constexpr std::size_t kTerminalPiece = 4096;

std::error_code last_error(int e) { return std::error_code(e, std::generic_category()); }

// Every write that has not begun fails (EINVAL: the duplicate now is the signalfd, which takes no
// write), and every thread inside one is signalled out of it; true when some thread was.
bool cut_off_and_signal(bool cut) {
  const std::uint64_t now = g_interrupts.load();
  bool signalled = false;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  for (Slot& s : g_slots) {
    if (!s.used || s.seen >= now) continue;
    if (cut && s.cut >= 0) (void)::dup3(g_signal_fd, s.cut, O_CLOEXEC);
    const pid_t writer = s.writing.load();
    if (writer > 0) {
      (void)::syscall(SYS_tgkill, ::getpid(), writer, g_wake_signal);
      signalled = true;
    }
  }
  return signalled;
}

// Takes every SIGINT pending, counting each as it is taken off.
void count_interrupts() {
  for (;;) {
    signalfd_siginfo info;
    g_taking.store(true);
    const bool taken = ::read(g_signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
    if (taken) g_interrupts.fetch_add(1);
    g_taking.store(false);
    if (!taken) return;
    (void)cut_off_and_signal(true);
    const std::uint64_t one = 1;
    (void)!::write(g_wake_fd, &one, sizeof one);
  }
}

// Not taken yet: the interrupt acts on this thread as it would have without us (the default ends
// the process; a prompt's handler puts the terminal back first). Left pending meanwhile, it is
// delivered here as the mask opens.
void act_as_without_us() {
  const sigset_t s = interrupt_set();
  ::pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
  ::pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

void* take_interrupts_forever(void*) {
  // Every other signal is left to the program's own threads (a stop to the prompt that waits
  // for a key, say): this thread starts with all of them blocked (start_taker).
  bool signalled = false;
  for (;;) {
    pollfd p{g_signal_fd, POLLIN, 0};
    // A thread signalled an instant before it began its write would wait there: it is signalled
    // again until it has left the write.
    const int n = ::poll(&p, 1, signalled ? 2 : -1);
    if (n > 0 && (p.revents & POLLIN) != 0) {
      if (g_taken.load()) {
        count_interrupts();
      } else {
        act_as_without_us();
      }
    }
    signalled = g_interrupts.load() > 0 && cut_off_and_signal(false);
  }
  return nullptr;
}

// The taker, on its own stack; the page below it is made inaccessible, so that an overflow faults
// instead of writing over what lies below.
int start_taker() {
  if (kGuardPage) (void)::mprotect(g_taker_stack, kPage, PROT_NONE);
  pthread_attr_t attr;
  if (int e = ::pthread_attr_init(&attr); e != 0) return e;
  int e = ::pthread_attr_setstack(&attr, g_taker_stack + kPage, kTakerStack);
  if (e == 0) e = ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  // Made with every signal blocked, so that none lands on it before it runs: a thread inherits
  // its maker's mask, and the maker's is put back at once.
  sigset_t all;
  sigset_t was;
  sigfillset(&all);
  if (e == 0) e = ::pthread_sigmask(SIG_BLOCK, &all, &was);
  if (e == 0) {
    e = ::pthread_create(&thread, &attr, take_interrupts_forever, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
  }
  ::pthread_attr_destroy(&attr);
  return e;
}

void on_wake(int) {}

// A child forked without exec has no taker: interrupts act there as they would without us.
void after_fork_in_child() {
  const sigset_t s = interrupt_set();
  ::pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

// A writer's place among the slots; -1 when all are taken (its writes then wait as the
// descriptor's own do, unwatched). With `fd` >= 0, `cut` is a duplicate of it to write through.
int fill_slot(int fd, std::uint64_t seen, int& cut) {
  cut = -1;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    Slot& s = g_slots[i];
    if (s.used) continue;
    // Without a duplicate (no descriptor left), the thread is still signalled out of its wait.
    if (fd >= 0) cut = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    s.used = true;
    s.cut = cut;
    s.seen = seen;
    s.writing.store(0);
    return static_cast<int>(i);
  }
  return -1;
}

void empty_slot(int slot) {
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  Slot& s = g_slots[static_cast<std::size_t>(slot)];
  if (s.cut >= 0) ::close(s.cut);
  s.cut = -1;
  s.used = false;
  s.writing.store(0);
}

std::error_code cancelled() { return std::make_error_code(std::errc::operation_canceled); }

std::error_code start_owning() {
  struct sigaction was {};
  if (::sigaction(SIGINT, nullptr, &was) != 0) return last_error(errno);
  // Ignored by whoever started us (a script's `cmd &`): it stays ignored, and nothing takes it.
  if ((was.sa_flags & SA_SIGINFO) == 0 && was.sa_handler == SIG_IGN) return {};
  g_wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (g_wake_fd < 0) return last_error(errno);
  struct sigaction wake {};
  wake.sa_handler = on_wake;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;
  g_wake_signal = SIGRTMIN;
  const sigset_t s = interrupt_set();
  std::error_code error;
  if (::sigaction(g_wake_signal, &wake, nullptr) != 0 || ::pthread_sigmask(SIG_BLOCK, &s, nullptr) != 0) {
    error = last_error(errno);
  } else if (g_signal_fd = ::signalfd(-1, &s, SFD_NONBLOCK | SFD_CLOEXEC); g_signal_fd < 0) {
    error = last_error(errno);
  } else if (const int e = start_taker(); e != 0) {
    error = last_error(e);
  }
  if (!error) {
    ::pthread_atfork(nullptr, nullptr, after_fork_in_child);
    g_owned.store(true);
    return {};
  }
  ::pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
  if (g_signal_fd >= 0) ::close(g_signal_fd);
  g_signal_fd = -1;
  ::close(g_wake_fd);
  g_wake_fd = -1;
  return error;
}

}  // namespace

std::error_code own_interrupts() {
  std::call_once(g_own_once, [] { g_own_error = start_owning(); });
  return g_own_error;
}

std::error_code take_interrupts() {
  const std::error_code error = own_interrupts();
  g_taken.store(true);
  return error;
}

std::uint64_t interrupt_count() { return g_interrupts.load(); }

bool interrupted_since(std::uint64_t seen) {
  if (g_interrupts.load() > seen) return true;
  if (!g_owned.load() || !g_taken.load()) return false;
  if (sigint_pending()) return true;
  // Neither counted nor pending: one being taken off is counted in a moment.
  while (g_taking.load()) std::this_thread::yield();
  return g_interrupts.load() > seen;
}

std::uint64_t interrupts_sent() {
  if (g_owned.load() && g_taken.load()) {
    // One sent and not yet counted is the taker's in a moment: waited for, so that it is among them.
    while (sigint_pending() || g_taking.load()) std::this_thread::yield();
  }
  return g_interrupts.load();
}

int interrupt_wake_fd() { return g_owned.load() ? g_wake_fd : -1; }

void drain_interrupt_wake() {
  std::uint64_t count = 0;
  if (interrupt_wake_fd() >= 0) (void)!::read(g_wake_fd, &count, sizeof count);
}

std::size_t write_piece(int fd) {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  if (capacity <= 0) return SIZE_MAX;
  return std::max<std::size_t>(static_cast<std::size_t>(capacity) / 4, 4096);
}

// ---- OutputFd ----

OutputFd::OutputFd(int fd, AfterInterrupt after, SystemWrite system_write)
    : fd_(fd), after_(after), write_(system_write != nullptr ? system_write : ::write), seen_(interrupt_count()) {}

OutputFd::~OutputFd() {
  unwatch();
  if (own_ >= 0) ::close(own_);
  if (last_own_ && last_ >= 0) ::close(last_);
}

bool OutputFd::interrupted() const { return interrupted_since(seen_); }

void OutputFd::choose_path() {
  struct stat st {};
  piece_ = write_piece(fd_);
  if (::fstat(fd_, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    // A file's write never waits for room.
    path_ = Path::Plain;
    return;
  }
  if (::isatty(fd_) == 1) {
    own_ = qv::open_own_writer(fd_, false);
    if (own_ >= 0) {
      path_ = Path::Terminal;
      // In pieces, so that a write under way when Ctrl-C comes hands the terminal little more.
      piece_ = kTerminalPiece;
      // No duplicate: its writes never wait, only its polls, which the taker signals out.
      watch(-1);
      return;
    }
  }
  path_ = Path::Waits;
  watch(fd_);
}

void OutputFd::watch(int fd) {
  unwatch();
  slot_ = fill_slot(fd, seen_, cut_);
}

void OutputFd::unwatch() {
  if (slot_ >= 0) empty_slot(slot_);
  slot_ = -1;
  cut_ = -1;
}

qv::Result<std::size_t, std::error_code> OutputFd::write_some(std::string_view bytes) {
  if (path_ == Path::Terminal) return write_terminal(bytes);
  return write_waiting(bytes);
}

qv::Result<std::size_t, std::error_code> OutputFd::write_waiting(std::string_view bytes) {
  for (;;) {
    const int target = cut_ >= 0 ? cut_ : own_ >= 0 ? own_ : fd_;
    std::atomic<pid_t>* writing = slot_ >= 0 ? &g_slots[static_cast<std::size_t>(slot_)].writing : nullptr;
    // Marked before the count is looked at: the taker either finds the mark or was counted first.
    // A Ctrl-C sent and not yet taken (pending) lets no piece begin either.
    if (writing != nullptr) writing->store(own_thread_id());
    if (interrupted()) {
      if (writing != nullptr) writing->store(0);
      return qv::fail(cancelled());
    }
    const ssize_t n = write_(target, bytes.data(), std::min(bytes.size(), piece_));
    const int error = errno;
    if (writing != nullptr) writing->store(0);
    if (n >= 0) return static_cast<std::size_t>(n);
    // The cut-off descriptor, a wait signalled out, or the reader gone with the same Ctrl-C.
    if (interrupted()) return qv::fail(cancelled());
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) return qv::fail(last_error(error));
    // Made non-blocking by another: a blocking descriptor of our own on a pipe or FIFO, which
    // opens anew without a side effect (another device might not: a tape rewinds when closed; a
    // socket cannot be opened anew).
    if (!tried_own_) {
      tried_own_ = true;
      struct stat st {};
      if (::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode)) {
        own_ = qv::open_own_writer(fd_, true);
        if (own_ >= 0) {
          watch(own_);
          continue;
        }
      }
    }
    if (auto w = wait_for_room(target); !w) return qv::fail(w.error());
  }
}

qv::Result<std::size_t, std::error_code> OutputFd::write_terminal(std::string_view bytes) {
  for (;;) {
    // Looked at before every write, pending interrupts included: the Ctrl-C that restarts a
    // stopped terminal wakes the wait below before it is counted.
    if (interrupted()) return qv::fail(cancelled());
    const ssize_t n = write_(own_, bytes.data(), std::min(bytes.size(), piece_));
    const int error = errno;
    if (n >= 0) return static_cast<std::size_t>(n);
    if (interrupted()) return qv::fail(cancelled());
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) return qv::fail(last_error(error));
    if (auto w = wait_for_room(own_); !w) return qv::fail(w.error());
  }
}

qv::Result<void, std::error_code> OutputFd::wait_for_room(int fd) const {
  std::atomic<pid_t>* waiting = slot_ >= 0 ? &g_slots[static_cast<std::size_t>(slot_)].writing : nullptr;
  // The wake descriptor stays readable until a token drains it: found so with no interrupt since
  // this OutputFd was made, it tells of an older one and is left out of the later polls.
  bool wake = interrupt_wake_fd() >= 0;
  for (;;) {
    // Marked before the count is looked at: the taker either finds the mark and signals the poll
    // out, or was counted first.
    if (waiting != nullptr) waiting->store(own_thread_id());
    if (interrupted()) {
      if (waiting != nullptr) waiting->store(0);
      return qv::fail(cancelled());
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {interrupt_wake_fd(), POLLIN, 0}};
    const int n = ::poll(fds, wake ? 2 : 1, 100);
    const int error = errno;
    if (waiting != nullptr) waiting->store(0);
    if (n < 0 && error != EINTR) return qv::fail(last_error(error));
    if (n > 0 && fds[0].revents != 0) return {};
    if (n > 0 && fds[1].revents != 0 && !interrupted()) wake = false;
  }
}

qv::Result<void, std::error_code> OutputFd::write_what_fits(std::string_view bytes, std::uint64_t& delivered) {
  if (last_ == -2 && path_ == Path::Terminal) last_ = own_;
  if (last_ == -2) {
    struct stat st {};
    const bool stat_ok = ::fstat(fd_, &st) == 0;
    const int flags = ::fcntl(fd_, F_GETFL);
    const bool non_blocking = flags >= 0 && (flags & O_NONBLOCK) != 0;
    if (stat_ok && (S_ISFIFO(st.st_mode) || ::isatty(fd_) == 1) && !non_blocking) {
      // A pipe, FIFO or terminal through a non-blocking descriptor of our own; without one, the
      // lines are left out.
      last_ = qv::open_own_writer(fd_, false);
      last_own_ = last_ >= 0;
    } else if (stat_ok && S_ISSOCK(st.st_mode)) {
      last_ = fd_;
      last_send_ = true;
    } else {
      // A file, a device, or a descriptor already non-blocking: its writes do not wait for room,
      // or fail as the descriptor's own.
      last_ = fd_;
    }
  }
  // Nowhere to write without waiting: left out.
  if (last_ < 0) return {};
  while (!bytes.empty()) {
    const ssize_t n = last_send_ ? ::send(last_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                                 : write_(last_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
      return qv::fail(last_error(errno));
    }
    delivered += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

qv::Result<void, std::error_code> OutputFd::write_all(std::string_view bytes, std::uint64_t& delivered) {
  if (interrupted()) {
    if (after_ == AfterInterrupt::Nothing) return qv::fail(cancelled());
    unwatch();
    return write_what_fits(bytes, delivered);
  }
  if (path_ == Path::Unchosen) choose_path();
  while (!bytes.empty()) {
    // A write that Ctrl-C met fails as cancelled; the next one is written after it.
    auto n = write_some(bytes);
    if (!n) return qv::fail(n.error());
    delivered += static_cast<std::uint64_t>(*n);
    bytes.remove_prefix(*n);
  }
  return {};
}

}  // namespace qv
