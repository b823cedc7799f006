/*
 * Reads one line with terminal echo off and puts the terminal back afterwards, also when one of
 * the signals in kSignals arrives meanwhile. EchoOff keeps the saved settings and signal actions
 * in globals shared with the handler, so only one may be active at a time.
 */
#include "auth/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>

#include "base/os_error.h"
#include "cli/io.h"

namespace auth {
namespace {

// State the signal handler needs; written only while no handler of ours is installed.
int g_fd = -1;
struct termios g_saved {};
volatile sig_atomic_t g_restore = 0;

constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<struct sigaction, kSignals.size()> g_previous{};
std::array<bool, kSignals.size()> g_installed{};

void restore_terminal() {
  if (g_restore) {
    ::tcsetattr(g_fd, TCSANOW, &g_saved);
    g_restore = 0;
  }
}

void on_signal(int sig) {
  restore_terminal();
  // The signal is blocked while its handler runs, so the raise below is delivered on return, to
  // the action just put back.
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

EchoOff::EchoOff(int fd) {
  struct termios current {};
  if (fd < 0 || ::tcgetattr(fd, &current) != 0) return;
  g_fd = fd;
  g_saved = current;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    g_installed[i] = false;
    struct sigaction old {};
    // A signal the process already ignores stays ignored.
    if (::sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction ours {};
    ours.sa_handler = on_signal;
    sigemptyset(&ours.sa_mask);
    // Blocking all four keeps a second signal from interrupting a restore in progress.
    for (int s : kSignals) sigaddset(&ours.sa_mask, s);
    if (::sigaction(kSignals[i], &ours, &g_previous[i]) == 0) g_installed[i] = true;
  }
  struct termios quiet = current;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // The Enter key is still echoed, so later output starts on a new line.
  quiet.c_lflag |= ECHONL;
  // Set before the change, so a signal arriving between the two steps still restores the terminal.
  g_restore = 1;
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) g_restore = 0;
  active_ = true;
}

EchoOff::~EchoOff() {
  if (!active_) return;
  // Holds the signals back so that the handler can't run halfway through the cleanup; one that
  // arrives now reaches its previous action once the mask is restored.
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
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

qv::Result<std::string, std::string> read_line_without_echo(cli::InputReader& in) {
  EchoOff quiet(in.terminal_fd());
  auto line = in.read_line();
  if (!line) return qv::fail(qv::os_error_text(line.error()));
  if (!*line) return std::string();
  return **line + "\n";
}

}  // namespace auth
