#include "commands/auth/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <system_error>

#include "base/os_error.h"
#include "cli/io.h"

namespace auth {
namespace {

// State the signal handler needs; written only while no handler of ours is installed.
int g_fd = -1;
struct termios g_saved {};
struct termios g_quiet {};
volatile sig_atomic_t g_restore = 0;
// What was typed of the line before a Ctrl-Z: taken out of the terminal's queue, since the shell
// would otherwise read it (or the line discipline drop it) while the program is stopped. The
// buffer is the caller's, as long as the longest line it takes.
char* g_pending = nullptr;
std::size_t g_pending_capacity = 0;
volatile sig_atomic_t g_pending_len = 0;

// The terminating signals come first; a stop and the resume after it follow.
constexpr std::size_t kTerminating = 4;
constexpr std::array<int, 6> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
std::array<struct sigaction, kSignals.size()> g_previous{};
std::array<bool, kSignals.size()> g_installed{};

void restore_terminal() {
  if (g_restore) {
    ::tcsetattr(g_fd, TCSANOW, &g_saved);
    g_restore = 0;
  }
}

void quiet_terminal() {
  if (::tcsetattr(g_fd, TCSANOW, &g_quiet) == 0) g_restore = 1;
}

void on_signal(int sig);

struct sigaction our_action() {
  struct sigaction ours {};
  ours.sa_handler = on_signal;
  sigemptyset(&ours.sa_mask);
  for (std::size_t i = 0; i < kTerminating; ++i) sigaddset(&ours.sa_mask, kSignals[i]);
  return ours;
}

// The unread part of the line, read without waiting: with ICANON off an unfinished line is readable.
void take_pending_input() {
  struct termios now = g_quiet;
  now.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  now.c_cc[VMIN] = 0;
  now.c_cc[VTIME] = 0;
  if (::tcsetattr(g_fd, TCSANOW, &now) != 0) return;
  for (;;) {
    const std::size_t have = static_cast<std::size_t>(g_pending_len);
    if (have >= g_pending_capacity) {
      // The line is already too long to be taken: the rest is dropped, never left for the shell.
      ::tcflush(g_fd, TCIFLUSH);
      break;
    }
    ssize_t n = ::read(g_fd, g_pending + have, g_pending_capacity - have);
    if (n <= 0) break;
    g_pending_len = static_cast<sig_atomic_t>(have + static_cast<std::size_t>(n));
  }
  ::tcsetattr(g_fd, TCSANOW, &g_quiet);
}

// Ctrl-Z: the terminal is left as it was while the process is stopped, and echo goes off again
// when it is resumed (the shell puts its own settings back in between). What was typed so far is
// kept and the line goes on after the resume.
void on_stop() {
  const int saved_errno = errno;
  if (g_restore) take_pending_input();
  restore_terminal();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::raise(SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // stopped here until SIGCONT
  struct sigaction ours = our_action();
  ::sigaction(SIGTSTP, &ours, nullptr);
  quiet_terminal();
  errno = saved_errno;
}

void on_signal(int sig) {
  if (sig == SIGTSTP) return on_stop();
  if (sig == SIGCONT) {
    const int saved_errno = errno;
    quiet_terminal();
    errno = saved_errno;
    return;
  }
  // NOFLSH keeps the typed part of the line past the interrupt; it must not reach the shell.
  if (g_restore) ::tcflush(g_fd, TCIFLUSH);
  restore_terminal();
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] == sig && g_installed[i]) {
      // Give the signal back to whoever had it (the default action ends the process once we return).
      ::sigaction(sig, &g_previous[i], nullptr);
      g_installed[i] = false;
      ::raise(sig);
    }
  }
}

}  // namespace

EchoOff::EchoOff(int fd, std::span<char> keep_at_stop) {
  struct termios current {};
  if (fd < 0 || ::tcgetattr(fd, &current) != 0) return;
  g_fd = fd;
  g_pending = keep_at_stop.data();
  g_pending_capacity = keep_at_stop.size();
  g_saved = current;
  g_quiet = current;
  g_quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // NOFLSH: Ctrl-Z must not drop the part of the line already typed.
  g_quiet.c_lflag |= ECHONL | NOFLSH;
  g_pending_len = 0;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    g_installed[i] = false;
    struct sigaction old {};
    if (::sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction ours = our_action();
    if (::sigaction(kSignals[i], &ours, &g_previous[i]) == 0) g_installed[i] = true;
  }
  g_restore = 1;
  if (::tcsetattr(fd, TCSANOW, &g_quiet) != 0) g_restore = 0;
  active_ = true;
}

EchoOff::~EchoOff() {
  if (!active_) return;
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  restore_terminal();
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
  g_fd = -1;
  g_pending = nullptr;
  g_pending_capacity = 0;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void EchoOff::discard_input() {
  if (active_) ::tcflush(g_fd, TCIFLUSH);
}

qv::Result<PromptLine, std::string> read_line_without_echo(cli::InputReader& in, std::size_t limit) {
  // As much as the read below takes: a line too long shows as such, however it was typed.
  std::string kept(limit + 2, '\0');
  EchoOff quiet(in.terminal_fd(), kept);
  PromptLine line;
  line.end = PromptLine::End::EndOfInput;
  std::optional<std::error_code> failed;
  // A byte at a time, so that nothing past the line feed is taken from the reader.
  for (;;) {
    char c = 0;
    auto got = in.read(&c, 1);
    if (!got) {
      failed = got.error();
      break;
    }
    if (*got == 0) break;
    if (c == '\n') {
      line.end = PromptLine::End::LineFeed;
      if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
      break;
    }
    line.text.push_back(c);
    // One byte more than the limit may still be the carriage return before the line feed.
    if (line.text.size() > limit + 1) break;
  }
  // Typed before a stop, taken out of the terminal then: it comes first.
  line.text.insert(0, kept.data(), static_cast<std::size_t>(g_pending_len));
  g_pending_len = 0;
  if (line.text.size() > limit) line.end = PromptLine::End::TooLong;
  if (failed || line.end != PromptLine::End::LineFeed) quiet.discard_input();
  if (failed) return qv::fail(qv::os_error_text(*failed));
  return line;
}

}  // namespace auth
