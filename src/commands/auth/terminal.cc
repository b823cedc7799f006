#include "commands/auth/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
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

EchoOff::EchoOff(int fd, std::span<char> keep_at_stop, Input input) {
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
  struct termios counting = current;
  if (input == Input::EachByte) {
    for (struct termios* t : {&g_quiet, &counting}) {
      t->c_lflag &= ~static_cast<tcflag_t>(ICANON);
      // The reader maps CR and NL itself, so that a literal-next escapes them as the line mode would.
      if ((current.c_lflag & ICANON) != 0) t->c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
      t->c_cc[VMIN] = 1;
      t->c_cc[VTIME] = 0;
    }
  }
  g_pending_len = 0;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    g_installed[i] = false;
    struct sigaction old {};
    if (::sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction ours = our_action();
    if (::sigaction(kSignals[i], &ours, &g_previous[i]) == 0) g_installed[i] = true;
  }
  g_restore = 1;
  if (input == Input::EachByte) {
    // Out of the line mode the unfinished line waits as the line mode edited it. It is counted while
    // echo is still as it was, so that nothing typed at the silent prompt is taken for part of it.
    sigset_t block, old;
    sigemptyset(&block);
    for (int s : kSignals) sigaddset(&block, s);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    int waiting = 0;
    if (::tcsetattr(fd, TCSANOW, &counting) == 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
      typed_ahead_ = static_cast<std::size_t>(waiting);
    }
    if (::tcsetattr(fd, TCSANOW, &g_quiet) != 0) g_restore = 0;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  } else if (::tcsetattr(fd, TCSANOW, &g_quiet) != 0) {
    g_restore = 0;
  }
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

namespace {

// A byte that continues a UTF-8 character.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// What the terminal's word erase counts as part of a word: ASCII letters, digits and '_', and the
// bytes that are Latin-1 letters (a UTF-8 character is judged by its first byte).
bool word_byte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 0x80) return c >= 0xc0 && c != 0xd7 && c != 0xf7;
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

enum class Step { More, LineFeed, EndOfInput };

// The line as the terminal's line mode would edit it, by the terminal's own settings, without its line
// limit. What was handed over (a finished segment: Ctrl-D after text, an end-of-line character) is
// beyond erasing, as there.
class LineEditor {
 public:
  // `line_mode`: the terminal was in its line mode (else bytes are taken as they come). Past
  // `capacity` bytes the rest is dropped and the line has overflowed.
  LineEditor(const struct termios& t, bool line_mode, std::size_t capacity)
      : t_(t), line_mode_(line_mode), capacity_(capacity) {
    text_.reserve(capacity);
  }

  // A byte as typed.
  Step take(char c) {
    if (!line_mode_) return take_edited(c);
    if (literal_next_) {
      literal_next_ = false;
      put(c);
      return Step::More;
    }
    // The line mode never takes NUL for one of its characters, even where one is set to it.
    if (c == '\0') {
      put(c);
      return Step::More;
    }
    if (c == '\r') {
      if ((t_.c_iflag & IGNCR) != 0) return Step::More;
      if ((t_.c_iflag & ICRNL) != 0) c = '\n';
    } else if (c == '\n' && (t_.c_iflag & INLCR) != 0) {
      c = '\r';
    }
    const bool extended = (t_.c_lflag & IEXTEN) != 0;
    if (is(c, VERASE) || is(c, VKILL) || (extended && is(c, VWERASE))) {
      erase(is(c, VERASE) ? Erase::Char : is(c, VWERASE) ? Erase::Word : Erase::Line);
      return Step::More;
    }
    if (extended && is(c, VLNEXT)) {
      literal_next_ = true;
      return Step::More;
    }
    if (c == '\n') return Step::LineFeed;
    if (is(c, VEOF)) {
      if (text_.size() == handed_over_) return Step::EndOfInput;
      handed_over_ = text_.size();
      return Step::More;
    }
    put(c);
    if (is(c, VEOL) || (extended && is(c, VEOL2))) handed_over_ = text_.size();
    return Step::More;
  }

  // A byte the line mode has edited already.
  Step take_edited(char c) {
    if (c == '\n') return Step::LineFeed;
    put(c);
    return Step::More;
  }
  // What was taken so far is beyond erasing.
  void hand_over() { handed_over_ = text_.size(); }

  std::string& text() { return text_; }
  bool overflowed() const { return overflowed_; }
  void overflow() { overflowed_ = true; }

 private:
  enum class Erase { Char, Word, Line };

  bool is(char c, int which) const { return static_cast<unsigned char>(c) == t_.c_cc[which]; }
  void put(char c) {
    if (text_.size() < capacity_) {
      text_.push_back(c);
    } else {
      overflowed_ = true;
    }
  }
  void erase(Erase kind) {
    // With echo off the line mode drops the whole unfinished line at once.
    if (kind == Erase::Line) {
      text_.resize(handed_over_);
      return;
    }
    const bool utf8 = (t_.c_iflag & IUTF8) != 0;
    bool seen_word = false;
    while (text_.size() > handed_over_) {
      std::size_t at = text_.size() - 1;
      while (utf8 && continuation(text_[at]) && at > handed_over_) --at;
      if (utf8 && continuation(text_[at])) break;  // never half a character
      if (kind == Erase::Word) {
        if (word_byte(text_[at])) {
          seen_word = true;
        } else if (seen_word) {
          break;
        }
      }
      text_.resize(at);
      if (kind == Erase::Char) break;
    }
  }

  struct termios t_;
  bool line_mode_;
  std::size_t capacity_;
  std::string text_;
  std::size_t handed_over_ = 0;
  bool literal_next_ = false;
  bool overflowed_ = false;
};

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Holds SIGTSTP blocked, so that a stop is taken only while waiting for a key: what the stop takes out
// of the terminal then always follows the last byte read.
class StopsHeld {
 public:
  StopsHeld() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::pthread_sigmask(SIG_BLOCK, &stop, &waiting_);
  }
  ~StopsHeld() { ::pthread_sigmask(SIG_SETMASK, &waiting_, nullptr); }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;
  const sigset_t* waiting() const { return &waiting_; }

 private:
  sigset_t waiting_;
};

bool readable_now(int fd) {
  struct pollfd p {
    fd, POLLIN, 0
  };
  return ::poll(&p, 1, 0) > 0;
}

// Lines finished before the prompt: handed over by the line mode as they stand, a line a read (never
// past its line feed).
Step read_finished_lines(int fd, LineEditor& line, std::optional<std::error_code>& failed) {
  char buf[4096];
  while (readable_now(fd)) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = last_error();
      return Step::More;
    }
    if (n == 0) return Step::EndOfInput;
    for (ssize_t i = 0; i < n; ++i) {
      if (line.take_edited(buf[i]) == Step::LineFeed) return Step::LineFeed;
    }
    line.hand_over();
  }
  return Step::More;
}

// The rest of the line, out of the line mode: a byte a read, so that nothing past the line feed is
// taken from the terminal.
Step read_each_byte(int fd, EchoOff& quiet, std::span<char> kept, const StopsHeld& held, bool echo_line_feed,
                    LineEditor& line, std::optional<std::error_code>& failed) {
  Step step = Step::More;
  for (std::size_t n = quiet.typed_ahead(); n > 0 && step == Step::More && readable_now(fd); --n) {
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) {
      ++n;
      continue;
    }
    if (got <= 0) break;
    step = line.take_edited(c);
  }
  while (step == Step::More) {
    // Taken out of the terminal at a stop: it comes before anything read since. What follows a line
    // feed there was typed for the shell, and cannot be handed back.
    if (g_pending_len > 0) {
      const auto taken = static_cast<std::size_t>(g_pending_len);
      g_pending_len = 0;
      // A full buffer may have had more behind it, dropped: the line cannot be whole.
      if (taken >= kept.size()) line.overflow();
      for (std::size_t i = 0; i < taken && step == Step::More; ++i) step = line.take(kept[i]);
      if (step == Step::LineFeed && echo_line_feed) (void)!::write(fd, "\n", 1);
      continue;
    }
    struct pollfd p {
      fd, POLLIN, 0
    };
    if (::ppoll(&p, 1, nullptr, held.waiting()) < 0) {
      if (errno == EINTR) continue;
      failed = last_error();
      break;
    }
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      failed = last_error();
      break;
    }
    if (got == 0) return Step::EndOfInput;
    step = line.take(c);
    // Out of the line mode the terminal no longer echoes the line feed: the cursor still moves on.
    if (step == Step::LineFeed && echo_line_feed) (void)!::write(fd, "\n", 1);
  }
  return step;
}

qv::Result<PromptLine, std::string> read_typed_line(int fd, const struct termios& typed, std::size_t limit) {
  const bool line_mode = (typed.c_lflag & ICANON) != 0;
  // One byte more than the limit may still be the carriage return before the line feed.
  LineEditor line(typed, line_mode, limit + 1);
  // What a stop takes out of the terminal, at most (the rest is dropped).
  std::string kept(limit + 2, '\0');
  StopsHeld held;
  std::optional<std::error_code> failed;
  Step step = line_mode ? read_finished_lines(fd, line, failed) : Step::More;
  if (step == Step::More && !failed) {
    EchoOff quiet(fd, kept, EchoOff::Input::EachByte);
    step = read_each_byte(fd, quiet, kept, held, line_mode, line, failed);
    if (failed || step != Step::LineFeed) quiet.discard_input();
  } else if (failed || step != Step::LineFeed) {
    ::tcflush(fd, TCIFLUSH);
  }
  if (failed) return qv::fail(qv::os_error_text(*failed));
  PromptLine result;
  result.text = std::move(line.text());
  result.end = step == Step::LineFeed ? PromptLine::End::LineFeed : PromptLine::End::EndOfInput;
  if (step == Step::LineFeed && !result.text.empty() && result.text.back() == '\r') result.text.pop_back();
  if (line.overflowed() || result.text.size() > limit) result.end = PromptLine::End::TooLong;
  return result;
}

}  // namespace

qv::Result<PromptLine, std::string> read_line_without_echo(cli::InputReader& in, std::size_t limit) {
  struct termios typed {};
  if (const int fd = in.terminal_fd(); fd >= 0 && ::tcgetattr(fd, &typed) == 0) {
    return read_typed_line(fd, typed, limit);
  }
  PromptLine line;
  line.end = PromptLine::End::EndOfInput;
  // A byte at a time, so that nothing past the line feed is taken from the reader.
  for (;;) {
    char c = 0;
    auto got = in.read(&c, 1);
    if (!got) return qv::fail(qv::os_error_text(got.error()));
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
  if (line.text.size() > limit) line.end = PromptLine::End::TooLong;
  return line;
}

}  // namespace auth
