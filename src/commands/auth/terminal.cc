#include "commands/auth/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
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
// The thread that reads the line: a stop is taken there, in order with what it reads.
pid_t g_reader = 0;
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

// `when`: TCSANOW at a signal, TCSAFLUSH at the end, which also discards what was typed after the line.
void restore_terminal(int when = TCSANOW) {
  if (g_restore) {
    ::tcsetattr(g_fd, when, &g_saved);
    g_restore = 0;
  }
}

pid_t this_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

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
  if (sig == SIGTSTP) {
    // Another thread may take it where it does not block it (one just made, say): the reader holds
    // it blocked until it waits for a key, and takes it then.
    if (this_thread() != g_reader) {
      const int saved_errno = errno;
      (void)::syscall(SYS_tgkill, ::getpid(), g_reader, SIGTSTP);
      errno = saved_errno;
      return;
    }
    return on_stop();
  }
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

// Started in the background (`cmd &`, then `fg`), the terminal holds the shell's line editor's
// settings until the shell hands it over with its own put back: they are read only after that.
// A read of no bytes is the terminal's own check of a reader: from the background it stops the
// group with SIGTTIN until it is in the foreground, as a shell waits at its start, and fails with
// EIO where no stop can come (SIGTTIN ignored or blocked, an orphaned group), as a read would.
// Nothing is taken from the input.
std::optional<std::error_code> wait_for_foreground(int fd) {
  const pid_t ours = ::getpgrp();
  for (pid_t holder; (holder = ::tcgetpgrp(fd)) >= 0 && holder != ours;) {
    char none = 0;
    if (::read(fd, &none, 0) == 0) break;
    if (errno != EINTR) return std::error_code(errno, std::generic_category());
  }
  return std::nullopt;
}

}  // namespace

EchoOff::EchoOff(int fd, std::span<char> keep_at_stop) {
  struct termios current {};
  if (fd < 0) return;
  failure_ = wait_for_foreground(fd);
  if (failure_ || ::tcgetattr(fd, &current) != 0) return;
  saved_ = current;
  g_fd = fd;
  g_reader = this_thread();
  g_pending = keep_at_stop.data();
  g_pending_capacity = keep_at_stop.size();
  g_saved = current;
  g_quiet = current;
  g_quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // NOFLSH: Ctrl-Z must not drop the part of the line already typed.
  g_quiet.c_lflag |= ECHONL | NOFLSH;
  // Echo goes off first, the line mode kept: nothing that comes after shows, and what the line mode
  // counts as finished lines can still be counted (leaving it forgets which lines were finished).
  const struct termios silent = g_quiet;
  const bool line_mode = (current.c_lflag & ICANON) != 0;
  g_quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  // The reader maps CR and NL itself, so that a literal-next escapes them as the line mode would.
  if (line_mode) g_quiet.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  g_quiet.c_cc[VMIN] = 1;
  g_quiet.c_cc[VTIME] = 0;
  g_pending_len = 0;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    g_installed[i] = false;
    struct sigaction old {};
    if (::sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction ours = our_action();
    if (::sigaction(kSignals[i], &ours, &g_previous[i]) == 0) g_installed[i] = true;
  }
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  // TCSANOW: at once, and keeping the input (TCSAFLUSH would throw the waiting key away).
  g_restore = ::tcsetattr(fd, TCSANOW, &silent) == 0 ? 1 : 0;
  if (g_restore) {
    int count = 0;
    if (line_mode && ::ioctl(fd, FIONREAD, &count) == 0 && count > 0)
      waiting_.finished = static_cast<std::size_t>(count);
    count = 0;
    if (::tcsetattr(fd, TCSANOW, &g_quiet) == 0 && ::ioctl(fd, FIONREAD, &count) == 0 && count > 0) {
      waiting_.bytes = static_cast<std::size_t>(count);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  active_ = true;
}

EchoOff::~EchoOff() {
  if (!active_) return;
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  // What was typed after the line goes with it, as at a password prompt: it was never the shell's.
  restore_terminal(TCSAFLUSH);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
  g_fd = -1;
  g_reader = 0;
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
//
// The limit applies to the line as it stands when it ends, so a line past it may still be erased back
// under it. The bytes are held up to four times the limit, and past that only counted: a kill, and an
// erase of one byte, keep the count exact; an erase that must know the bytes it takes (a UTF-8
// character, a word) leaves the length unknown until a kill, and a line of unknown length is too long.
class LineEditor {
 public:
  enum class Verdict { Whole, TooLong, Cut };

  // `line_mode`: the terminal was in its line mode (else bytes are taken as they come).
  LineEditor(const struct termios& t, bool line_mode, std::size_t limit)
      : t_(t), line_mode_(line_mode), limit_(limit), held_(4 * (limit + 1)) {
    text_.reserve(limit + 2);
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
      if (length() == handed_over_) return Step::EndOfInput;
      hand_over();
      return Step::More;
    }
    put(c);
    if (is(c, VEOL) || (extended && is(c, VEOL2))) hand_over();
    return Step::More;
  }

  // A byte the line mode has edited already.
  Step take_edited(char c) {
    if (c == '\n') return Step::LineFeed;
    put(c);
    return Step::More;
  }

  // A byte that waited in the terminal's line mode, edited by it already. A NUL there is the mark
  // Ctrl-D leaves (a NUL typed before the prompt reads as one), and an end-of-line character ended
  // a segment.
  Step take_waiting(char c) {
    if (c == '\n') return Step::LineFeed;
    if (c == '\0') {
      if (length() == handed_over_) return Step::EndOfInput;
      hand_over();
      return Step::More;
    }
    put(c);
    if (is(c, VEOL) || ((t_.c_lflag & IEXTEN) != 0 && is(c, VEOL2))) hand_over();
    return Step::More;
  }

  std::size_t length() const { return text_.size() + uncounted_; }
  std::size_t handed_over() const { return handed_over_; }
  // The terminal may have dropped part of the line taken so far; a kill of all of it makes it whole.
  void may_be_cut() { cut_ = true; }
  // Some of the line was dropped here: it cannot be told any more.
  void lose() { lost_ = true; }

  // Once the line has ended: a carriage return before its line feed is no part of it.
  Verdict verdict(bool line_feed) {
    if (lost_ || unknown_ || uncounted_ > 0) return Verdict::TooLong;
    if (line_feed && !text_.empty() && text_.back() == '\r') text_.pop_back();
    if (text_.size() > limit_) return Verdict::TooLong;
    return cut_ ? Verdict::Cut : Verdict::Whole;
  }
  std::string& text() { return text_; }

 private:
  enum class Erase { Char, Word, Line };

  bool is(char c, int which) const { return static_cast<unsigned char>(c) == t_.c_cc[which]; }
  void put(char c) {
    if (unknown_) return;
    if (uncounted_ == 0 && text_.size() < held_) {
      text_.push_back(c);
    } else {
      ++uncounted_;
    }
  }
  void hand_over() {
    // Where the line stands is unknown: so is what a kill would leave.
    if (unknown_) lost_ = true;
    handed_over_ = length();
  }
  void erase(Erase kind) {
    // With echo off the line mode drops the whole unfinished line at once.
    if (kind == Erase::Line) {
      if (handed_over_ <= text_.size()) {
        text_.resize(handed_over_);
        uncounted_ = 0;
      } else {
        uncounted_ = handed_over_ - text_.size();
      }
      unknown_ = false;
      if (handed_over_ == 0) cut_ = false;
      return;
    }
    const bool utf8 = (t_.c_iflag & IUTF8) != 0;
    if (unknown_ || length() == handed_over_) return;
    if (uncounted_ > 0) {
      if (kind == Erase::Char && !utf8) {
        --uncounted_;
      } else {
        unknown_ = true;
      }
      return;
    }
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
  std::size_t limit_;
  std::size_t held_;  // bytes held at most; past them the line is counted
  std::string text_;
  std::size_t uncounted_ = 0;  // bytes past those held
  std::size_t handed_over_ = 0;
  bool literal_next_ = false;
  bool unknown_ = false;  // the length past what is held
  bool lost_ = false;
  bool cut_ = false;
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

enum class Read { Byte, Again, End, Failed };

// One byte from the terminal. Out of the line mode a read gives nothing once the terminal has hung
// up (closed, with SIGHUP ignored): that fails as a read from a terminal that is gone does, and is
// never an end of input a person typed.
Read read_byte(int fd, char& c, std::optional<std::error_code>& failed) {
  const ssize_t got = ::read(fd, &c, 1);
  if (got == 1) return Read::Byte;
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Read::Again;
  if (got < 0) {
    failed = last_error();
    return Read::Failed;
  }
  struct pollfd p {
    fd, POLLIN, 0
  };
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
    failed = std::make_error_code(std::errc::io_error);
    return Read::Failed;
  }
  return Read::End;
}

// What waited in the terminal when the prompt took it out of its line mode, a byte a read (never past
// the line feed). Bytes that came while a line editor held the terminal out of its line mode became
// one finished line when it was handed back (they are all it holds, no more than its line limit):
// keystrokes no one edited, taken as typed. Otherwise the line mode has edited them, and a line it
// held of its limit or more, with nothing finished before it, may have been cut.
Step read_waiting(int fd, const EchoOff::Waiting& waiting, bool line_mode, LineEditor& line,
                  std::optional<std::error_code>& failed) {
  const bool as_typed = !line_mode || (waiting.finished == waiting.bytes && waiting.bytes <= kTerminalLineBytes);
  bool first_ended = false;
  Step step = Step::More;
  for (std::size_t n = waiting.bytes; n > 0 && step == Step::More && readable_now(fd);) {
    char c = 0;
    const Read got = read_byte(fd, c, failed);
    if (got == Read::Failed) return step;
    if (got == Read::End) return Step::EndOfInput;
    if (got == Read::Again) continue;
    --n;
    if (as_typed) {
      step = line.take(c);
      continue;
    }
    const std::size_t handed_over = line.handed_over();
    const std::size_t before = line.length();
    step = line.take_waiting(c);
    if (!first_ended && (step != Step::More || line.handed_over() != handed_over)) {
      first_ended = true;
      if (before >= kTerminalLineBytes) line.may_be_cut();
    }
  }
  if (!as_typed && !first_ended && waiting.finished == 0 && line.length() >= kTerminalLineBytes) line.may_be_cut();
  return step;
}

// The rest of the line, out of the line mode: a byte a read, up to the line feed (what is typed
// after it is discarded when the terminal is put back).
Step read_each_byte(int fd, std::span<char> kept, const StopsHeld& held, bool echo_line_feed, LineEditor& line,
                    std::optional<std::error_code>& failed) {
  Step step = Step::More;
  while (step == Step::More) {
    // Taken out of the terminal at a stop: it comes before anything read since. What follows a line
    // feed there is dropped, like the rest of the input once the line has ended.
    if (g_pending_len > 0) {
      const auto taken = static_cast<std::size_t>(g_pending_len);
      g_pending_len = 0;
      // A full buffer may have had more behind it, dropped: the line cannot be told.
      if (taken >= kept.size()) line.lose();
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
    const Read got = read_byte(fd, c, failed);
    if (got == Read::Failed) break;
    if (got == Read::End) return Step::EndOfInput;
    if (got == Read::Again) continue;
    step = line.take(c);
    // Out of the line mode the terminal no longer echoes the line feed: the cursor still moves on.
    if (step == Step::LineFeed && echo_line_feed) (void)!::write(fd, "\n", 1);
  }
  return step;
}

qv::Result<void, PromptFailure> write_prompt(cli::OutputWriter& out, std::string_view prompt) {
  auto shown = out.write_all(prompt);
  if (shown) shown = out.flush();
  if (!shown) return qv::fail(PromptFailure{PromptFailure::At::Prompt, qv::os_error_text(shown.error())});
  return {};
}

qv::Result<PromptLine, PromptFailure> read_typed_line(int fd, const struct termios& found, std::size_t limit,
                                                      cli::OutputWriter& out, std::string_view prompt) {
  // What a stop takes out of the terminal, at most (the rest is dropped).
  std::string kept(limit + 2, '\0');
  StopsHeld held;
  std::optional<std::error_code> failed;
  Step step = Step::More;
  std::optional<LineEditor> editor;
  {
    EchoOff quiet(fd, kept);
    if (quiet.failure()) return qv::fail(PromptFailure{PromptFailure::At::Line, qv::os_error_text(*quiet.failure())});
    // The settings as read once the terminal was ours; those found before may be a line editor's.
    const struct termios& typed = quiet.active() ? quiet.saved() : found;
    const bool line_mode = (typed.c_lflag & ICANON) != 0;
    LineEditor& line = editor.emplace(typed, line_mode, limit);
    // Only now that echo is off: what arrives while the prompt goes out stays hidden.
    if (auto shown = write_prompt(out, prompt); !shown) {
      quiet.discard_input();
      return qv::fail(shown.error());
    }
    step = read_waiting(fd, quiet.waiting(), line_mode, line, failed);
    if (step == Step::More && !failed) step = read_each_byte(fd, kept, held, line_mode, line, failed);
    if (failed || step != Step::LineFeed) quiet.discard_input();
  }
  if (failed) return qv::fail(PromptFailure{PromptFailure::At::Line, qv::os_error_text(*failed)});
  LineEditor& line = *editor;
  PromptLine result;
  result.end = step == Step::LineFeed ? PromptLine::End::LineFeed : PromptLine::End::EndOfInput;
  switch (line.verdict(step == Step::LineFeed)) {
    case LineEditor::Verdict::TooLong:
      result.end = PromptLine::End::TooLong;
      break;
    case LineEditor::Verdict::Cut:
      result.end = PromptLine::End::Cut;
      break;
    case LineEditor::Verdict::Whole:
      break;
  }
  result.text = std::move(line.text());
  return result;
}

}  // namespace

qv::Result<PromptLine, PromptFailure> read_line_without_echo(cli::InputReader& in, cli::OutputWriter& out,
                                                             std::string_view prompt, std::size_t limit) {
  struct termios typed {};
  if (const int fd = in.terminal_fd(); fd >= 0 && ::tcgetattr(fd, &typed) == 0) {
    return read_typed_line(fd, typed, limit, out, prompt);
  }
  if (auto shown = write_prompt(out, prompt); !shown) return qv::fail(shown.error());
  PromptLine line;
  line.end = PromptLine::End::EndOfInput;
  // A byte at a time, so that nothing past the line feed is taken from the reader.
  for (;;) {
    char c = 0;
    auto got = in.read(&c, 1);
    if (!got) return qv::fail(PromptFailure{PromptFailure::At::Line, qv::os_error_text(got.error())});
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
