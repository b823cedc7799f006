#include "commands/auth/terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "base/os_error.h"
#include "cli/io.h"
#include "support/terminal_input.h"

namespace auth {
namespace {

std::string shown_as(const std::string& text, bool line_feed, bool too_long) {
  return (too_long ? "too long:" : line_feed ? "line:" : "eof:") + text;
}

std::string shown_as(const PromptLine& line) {
  if (line.end == PromptLine::End::Cut) return "cut:" + line.text;
  return shown_as(line.text, line.end == PromptLine::End::LineFeed, line.end == PromptLine::End::TooLong);
}

constexpr char kPrompt[] = "Key:\n";

// The prompt's writer: keeps what it is given, and whether `terminal` echoed when the first byte came.
class PromptWriter : public cli::OutputWriter {
 public:
  explicit PromptWriter(int terminal = -1) : terminal_(terminal) {}
  qv::Result<void, std::error_code> write_all(std::string_view bytes) override {
    if (fail) return qv::fail(std::make_error_code(std::errc::broken_pipe));
    if (text.empty() && !bytes.empty() && terminal_ >= 0) {
      struct termios t {};
      echo_at_first_byte = tcgetattr(terminal_, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }
    text.append(bytes);
    return {};
  }
  qv::Result<void, std::error_code> flush() override { return {}; }
  std::string text;
  std::optional<bool> echo_at_first_byte;
  bool fail = false;

 private:
  int terminal_;
};

class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    struct termios t {};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    t.c_lflag |= ECHO;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHONL);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  tcflag_t lflag() const {
    struct termios t {};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t.c_lflag;
  }
  // Types `text` and waits until the terminal has taken it in (echo is on: it shows).
  void type_and_wait(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::string shown;
    struct pollfd p {
      master_, POLLIN, 0
    };
    while (shown.find(text) == std::string::npos && poll(&p, 1, 10000) > 0) {
      char buf[256];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_NE(shown.find(text), std::string::npos) << shown;
  }
  // What waits in the terminal's input, the unfinished line included.
  std::string pending_input() const {
    auto left = qvtest::pending_terminal_input(slave_);
    EXPECT_TRUE(left.has_value());
    return left.value_or("");
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(Pty, EchoAndLineModeAreOffWhileHeldAndRestoredAfter) {
  ASSERT_NE(lflag() & ICANON, 0u);
  {
    EchoOff quiet(slave_);
    EXPECT_TRUE(quiet.active());
    EXPECT_EQ(lflag() & (ECHO | ICANON), 0u);
  }
  EXPECT_NE(lflag() & ECHO, 0u);
  EXPECT_NE(lflag() & ICANON, 0u);
  EXPECT_EQ(lflag() & ECHONL, 0u);
}

// Echo is off before the prompt's first byte: a key that comes with the prompt never shows.
TEST_F(Pty, PromptIsWrittenOnceEchoIsOffAndTheLineIsNotEchoed) {
  cli::FdReader in(slave_);
  ASSERT_EQ(in.terminal_fd(), slave_);
  PromptWriter out(slave_);
  qv::Result<PromptLine, PromptFailure> line = PromptLine{};
  std::thread reader([&] { line = read_line_without_echo(in, out, kPrompt, 64); });
  // Type only once echo is off, as a person at the prompt would.
  for (int i = 0; i < 5000 && (lflag() & ECHO) != 0; ++i) usleep(1000);
  std::string typed = "  s3cret  more\n";
  ASSERT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  reader.join();
  ASSERT_TRUE(line.ok()) << line.error().text;
  EXPECT_EQ(out.text, kPrompt);
  EXPECT_EQ(out.echo_at_first_byte, false);
  EXPECT_EQ(line->text, "  s3cret  more");
  EXPECT_EQ(line->end, PromptLine::End::LineFeed);
  // Only the line feed comes back from the terminal, never the key.
  char echoed[256];
  ssize_t n = read(master_, echoed, sizeof echoed);
  ASSERT_GT(n, 0);
  std::string shown(echoed, static_cast<std::size_t>(n));
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  EXPECT_NE(shown.find('\n'), std::string::npos);
  EXPECT_NE(lflag() & ECHO, 0u);
}

// The terminal closed while the key was half typed (SIGHUP ignored): a failure of the read, never the
// end of a line.
TEST_F(Pty, HangUpIsAReadFailure) {
  cli::FdReader in(slave_);
  cli::StringWriter out;
  qv::Result<PromptLine, PromptFailure> line = PromptLine{};
  std::thread reader([&] { line = read_line_without_echo(in, out, kPrompt, 64); });
  for (int i = 0; i < 5000 && (lflag() & ECHO) != 0; ++i) usleep(1000);
  const std::string typed = "NEWKEY-PART";
  ASSERT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  int waiting = 1;
  for (int i = 0; i < 5000 && ioctl(slave_, FIONREAD, &waiting) == 0 && waiting > 0; ++i) usleep(1000);
  EXPECT_EQ(waiting, 0) << "the prompt has read what was typed";
  close(master_);
  master_ = -1;
  reader.join();
  ASSERT_FALSE(line.ok()) << shown_as(*line);
  EXPECT_EQ(line.error().at, PromptFailure::At::Line);
  EXPECT_EQ(line.error().text, "Input/output error (os error 5)");
}

// The prompt cannot be written: what was typed ahead (a key pasted with the command) is not left for
// the shell either.
TEST_F(Pty, PromptThatCannotBeWrittenLeavesNothingTypedForTheShell) {
  type_and_wait("qvk_pasted");
  cli::FdReader in(slave_);
  PromptWriter out;
  out.fail = true;
  auto line = read_line_without_echo(in, out, kPrompt, 64);
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error().at, PromptFailure::At::Prompt);
  EXPECT_EQ(line.error().text, "Broken pipe (os error 32)");
  EXPECT_EQ(pending_input(), "");
  EXPECT_NE(lflag() & ECHO, 0u);
  EXPECT_NE(lflag() & ICANON, 0u);
}

TEST_F(Pty, TerminatingSignalRestoresEchoAndDropsWhatWasTypedBeforeTheProcessDies) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    type_and_wait("secretpart");
    EXPECT_EXIT(
        {
          struct rlimit no_core {};  // Ctrl-\ dumps no core
          setrlimit(RLIMIT_CORE, &no_core);
          // As a process starts: a test run earlier in this process may have left a handler.
          signal(sig, SIG_DFL);
          EchoOff quiet(slave_);
          raise(sig);
          _exit(0);  // not reached: the signal keeps its default action
        },
        ::testing::KilledBySignal(sig), "");
    EXPECT_NE(lflag() & ECHO, 0u) << "signal " << sig;
    EXPECT_EQ(pending_input(), "") << "signal " << sig;
  }
}

TEST_F(Pty, StopLeavesTheTerminalAsItWasAndResumeTurnsEchoOffAgain) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own under this process: a stop signal sent to an orphaned group (as the test
    // runner's may be) is discarded.
    setpgid(0, 0);
    EchoOff quiet(slave_);
    raise(SIGTSTP);  // Ctrl-Z at the prompt
    struct termios t {};
    tcgetattr(slave_, &t);
    _exit((t.c_lflag & ECHO) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_NE(lflag() & ECHO, 0u) << "echo stays off while the program is stopped";
  // The shell puts its own settings back before `fg`.
  struct termios t {};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  t.c_lflag |= ECHO;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
  ASSERT_EQ(kill(child, SIGCONT), 0);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "echo came back on after the resume";
}

// A small job-control shell on a new terminal: forked as the terminal's session leader, SIGTTOU
// ignored as a shell ignores it, with a pipe for the reader's result and one for the shell's
// events (both ends open on both sides).
struct JobShell {
  int master = -1;
  int slave = -1;
  int result[2] = {-1, -1};
  int events[2] = {-1, -1};
  pid_t shell = -1;  // 0 in the shell

  bool start() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(result) != 0 || pipe(events) != 0) return false;
    shell = fork();
    if (shell != 0) return shell > 0;
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    signal(SIGTTOU, SIG_IGN);
    return true;
  }
};

// Ctrl-Z typed into the terminal in the middle of the key, `fg`, then the rest: the whole key is
// read, nothing of it shows, and nothing of it waits for the shell while the reader is stopped. A
// small job-control shell sits between the test and the reader, since the terminal's stop is only
// delivered to a process group that a shell of its session owns.
TEST(TerminalStop, CtrlZTypedMidLineKeepsWhatWasTyped) {
  const struct Case {
    const char* name;
    std::size_t limit;
    std::string before_stop;
    std::string after_resume;
    std::string got;  // "line:" or "too long:", then the text (a prefix of it when too long)
    // Typed in one write with the Ctrl-Z, so that the stop arrives with them still unread.
    bool with_the_stop = false;
    // Another thread of the reader's process takes signals (a thread just made has not blocked them
    // yet): the stop is the reader's all the same.
    bool thread_beside = false;
  } cases[] = {
      {"short", 64, "ab", "cd\n", "line:abcd"},
      {"longer than a kilobyte", 2000, std::string(1500, 'k'), "cd\n", "line:" + std::string(1500, 'k') + "cd"},
      {"longer than the terminal keeps of a line", 16384, std::string(6000, 'k'), "cd\n",
       "line:" + std::string(6000, 'k') + "cd"},
      {"past the limit", 64, std::string(100, 'x'), "\n", "too long:" + std::string(64, 'x')},
      {"taken out of the terminal by the stop, edited and erasable after", 64,
       "ab\x7f"
       "c",
       "\x7f"
       "d\n",
       "line:ad", true},
      {"a long line taken out of the terminal by the stop", 16384, std::string(3000, 'k'), "cd\n",
       "line:" + std::string(3000, 'k') + "cd", true},
      {"a long line, with a thread beside the reader that takes signals", 16384, "qvk_" + std::string(3000, 'k'),
       "cd\n", "line:qvk_" + std::string(3000, 'k') + "cd", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobShell js;
    ASSERT_TRUE(js.start());
    auto& [master, slave, result, events, shell] = js;
    if (shell == 0) {
      struct termios t {};
      tcgetattr(slave, &t);
      t.c_lflag |= ECHO | ICANON | ISIG;
      t.c_lflag &= ~static_cast<tcflag_t>(ECHONL);
      tcsetattr(slave, TCSANOW, &t);
      pid_t job = fork();
      if (job == 0) {
        close(events[1]);
        setpgid(0, 0);
        signal(SIGTTOU, SIG_DFL);
        if (c.thread_beside) {
          std::thread([] {
            sigset_t none;
            sigemptyset(&none);
            pthread_sigmask(SIG_SETMASK, &none, nullptr);
            for (;;) pause();
          }).detach();
        }
        while (tcgetpgrp(slave) != getpgrp()) usleep(1000);
        cli::FdReader in(slave);
        cli::StringWriter out;
        auto line = read_line_without_echo(in, out, kPrompt, c.limit);
        std::string got = !line.ok()                               ? "error: " + line.error().text
                          : line->end == PromptLine::End::LineFeed ? "line:" + line->text
                          : line->end == PromptLine::End::TooLong  ? "too long:" + line->text
                                                                   : "eof:" + line->text;
        (void)!write(result[1], got.data(), got.size());
        _exit(0);
      }
      setpgid(job, job);
      tcsetpgrp(slave, job);
      int status = 0;
      waitpid(job, &status, WUNTRACED);
      char stopped = WIFSTOPPED(status) ? 'S' : 'X';
      // As a shell does: take the terminal, put its settings back and read what it finds typed,
      // then `fg`.
      tcsetpgrp(slave, getpgrp());
      tcsetattr(slave, TCSANOW, &t);
      const std::string left = qvtest::pending_terminal_input(slave).value_or("");
      std::string event = std::string(1, stopped) + left;
      (void)!write(events[1], event.data(), event.size());
      close(events[1]);
      tcsetpgrp(slave, job);
      kill(-job, SIGCONT);
      waitpid(job, &status, 0);
      _exit(stopped == 'S' && WIFEXITED(status) ? 0 : 1);
    }
    close(result[1]);
    close(events[1]);
    auto echo_off = [&] {
      struct termios t {};
      tcgetattr(slave, &t);
      return (t.c_lflag & ECHO) == 0;
    };
    auto wait_echo_off = [&] {
      for (int i = 0; i < 5000 && !echo_off(); ++i) usleep(1000);
      return echo_off();
    };
    ASSERT_TRUE(wait_echo_off());
    const std::string typed = c.before_stop + "\x1a";  // Ctrl-Z
    if (c.with_the_stop) {
      ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    } else {
      ASSERT_EQ(write(master, c.before_stop.data(), c.before_stop.size()), static_cast<ssize_t>(c.before_stop.size()));
      ASSERT_EQ(write(master, "\x1a", 1), 1);
    }
    std::string event;
    char buf[512];
    for (ssize_t n; (n = read(events[0], buf, sizeof buf)) > 0;) event.append(buf, static_cast<std::size_t>(n));
    ASSERT_FALSE(event.empty());
    EXPECT_EQ(event[0], 'S') << "the reader was not stopped";
    EXPECT_EQ(event.substr(1), "") << "left in the terminal for the shell";
    // Resumed: echo goes off again before the rest is typed.
    ASSERT_TRUE(wait_echo_off());
    ASSERT_EQ(write(master, c.after_resume.data(), c.after_resume.size()), static_cast<ssize_t>(c.after_resume.size()));
    std::string got;
    for (ssize_t n; (n = read(result[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ASSERT_EQ(waitpid(shell, &status, 0), shell);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got.substr(0, c.got.size()), c.got);
    if (c.got.rfind("line:", 0) == 0) {
      EXPECT_EQ(got, c.got);
    }
    std::string shown;
    struct pollfd p {
      master, POLLIN, 0
    };
    while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(shown.find(c.before_stop.substr(0, 2)), std::string::npos) << shown;
    EXPECT_EQ(shown.find("cd"), std::string::npos) << shown;
    close(result[0]);
    close(events[0]);
    close(master);
    close(slave);
  }
}

// One byte from `fd` within `ms` milliseconds; none when nothing comes (or it is closed).
std::optional<char> byte_within(int fd, int ms) {
  struct pollfd p {
    fd, POLLIN, 0
  };
  char c = 0;
  if (poll(&p, 1, ms) > 0 && read(fd, &c, 1) == 1) return c;
  return std::nullopt;
}

bool poll_until_readable(int fd, int ms) {
  struct pollfd p {
    fd, POLLIN, 0
  };
  return poll(&p, 1, ms) > 0;
}

// Bits of the settings a shell's line editor changes, and that decide where a line ends.
std::string settings_apart(const struct termios& a, const struct termios& b) {
  const tcflag_t lflags = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
  const tcflag_t iflags = ICRNL | INLCR | IGNCR;
  std::string apart;
  if ((a.c_lflag & lflags) != (b.c_lflag & lflags)) apart += "lflag ";
  if ((a.c_iflag & iflags) != (b.c_iflag & iflags)) apart += "iflag ";
  return apart;
}

// `cmd &` in a shell with a line editor, then `fg`: the prompt starts while the shell's editor holds
// the terminal (no line mode, no echo, CR not mapped), stops at its first change of it, and is
// resumed once the shell has put its own settings back and handed the terminal over. Enter (a CR)
// ends the line, and the terminal gets back the settings it had under the program, at a Ctrl-Z
// as at the end. A small job-control shell sits between the test and the prompt, as above.
TEST(TerminalStop, PromptStartedInTheBackgroundTakesEnterAfterFg) {
  const struct Case {
    const char* name;
    bool bg_first;            // `bg` before `fg`: resumed while still in the background
    std::string before_stop;  // typed, then Ctrl-Z and `fg` (none: no stop)
    std::string typed;
    std::string got;
  } cases[] = {
      {"fg, then the key and Enter", false, "", "k3y\r", "line:k3y"},
      {"bg, then fg", true, "", "k3y\r", "line:k3y"},
      {"Ctrl-Z mid-key, fg, the rest and Enter", false, "ab", "cd\r", "line:abcd"},
      {"edited with the settings of the foreground", false, "",
       "abc\x7f\x7f"
       "d\r",
       "line:ad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobShell js;
    ASSERT_TRUE(js.start());
    auto& [master, slave, result, events, shell] = js;
    if (shell == 0) {
      close(result[0]);
      close(events[0]);
      struct termios own {};
      tcgetattr(slave, &own);
      own.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
      own.c_lflag &= ~static_cast<tcflag_t>(ECHONL);
      own.c_iflag |= ICRNL;
      struct termios editor = own;
      editor.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
      editor.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
      editor.c_cc[VMIN] = 1;
      editor.c_cc[VTIME] = 0;
      tcsetattr(slave, TCSANOW, &editor);
      pid_t job = fork();
      if (job == 0) {
        close(events[1]);
        setpgid(0, 0);
        signal(SIGTTOU, SIG_DFL);
        cli::FdReader in(slave);
        cli::StringWriter out;
        auto line = read_line_without_echo(in, out, kPrompt, 64);
        std::string got = !line.ok() ? "error: " + line.error().text : shown_as(*line);
        (void)!write(result[1], got.data(), got.size());
        _exit(0);
      }
      close(result[1]);
      setpgid(job, job);  // in the background: the shell keeps the terminal
      std::string report;
      int status = 0;
      auto stopped = [&](const char* when) {
        if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status))
          report += std::string("not stopped ") + when + "; ";
      };
      auto fg = [&] {
        tcsetattr(slave, TCSANOW, &own);
        tcsetpgrp(slave, job);
        kill(-job, SIGCONT);
        (void)!write(events[1], "F", 1);
      };
      stopped("in the background");
      if (c.bg_first) {
        kill(-job, SIGCONT);
        stopped("after bg");
      }
      fg();
      if (!c.before_stop.empty()) {
        stopped("at Ctrl-Z");
        tcsetpgrp(slave, getpgrp());
        struct termios now {};
        tcgetattr(slave, &now);
        if (const std::string apart = settings_apart(now, own); !apart.empty()) report += "at Ctrl-Z: " + apart + "; ";
        fg();
      }
      if (waitpid(job, &status, 0) != job || !WIFEXITED(status)) report += "did not exit; ";
      tcsetpgrp(slave, getpgrp());
      struct termios left {};
      tcgetattr(slave, &left);
      if (const std::string apart = settings_apart(left, own); !apart.empty()) report += "at the end: " + apart + "; ";
      (void)!write(events[1], report.data(), report.size());
      _exit(0);
    }
    close(result[1]);
    close(events[1]);
    // Typed once the prompt has the terminal out of its line mode again: before, the shell's line
    // mode would take the CR as Enter itself.
    auto wait_prompt_took_terminal = [&] {
      struct termios t {};
      for (int i = 0; i < 5000 && tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) != 0; ++i) usleep(1000);
      return (t.c_lflag & ICANON) == 0;
    };
    auto type = [&](const std::string& text) {
      ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    ASSERT_EQ(byte_within(events[0], 10000), 'F');
    ASSERT_TRUE(wait_prompt_took_terminal());
    if (!c.before_stop.empty()) {
      type(c.before_stop);
      type("\x1a");
      ASSERT_EQ(byte_within(events[0], 10000), 'F');
      ASSERT_TRUE(wait_prompt_took_terminal());
    }
    type(c.typed);
    const bool ended = poll_until_readable(result[0], 5000);
    // Ctrl-J ends the line in any case, so that the prompt is done.
    if (!ended) type("\n");
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(result[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    std::string report;
    for (ssize_t n; (n = read(events[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ASSERT_EQ(waitpid(shell, &status, 0), shell);
    EXPECT_TRUE(ended) << "Enter did not end the line";
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(report, "");
    close(result[0]);
    close(events[0]);
    close(master);
    close(slave);
  }
}

// Started in the background, the prompt takes the terminal's settings only once its group holds
// the terminal: it stops (SIGTTIN, as a shell at its start) until a shell hands it over, also with
// SIGTTOU ignored, where a change of the settings would not stop it. Where no stop can come (SIGTTIN
// ignored or blocked, a group no shell of the session looks after), it fails as a read from the
// background does, and the terminal is left as it was.
TEST(TerminalStop, InTheBackgroundItWaitsForTheTerminalOrFails) {
  enum class Held { TtouIgnored, TtinIgnored, TtinBlocked, Orphaned };
  const struct Case {
    Held held;
    const char* name;
    std::string got;
  } cases[] = {
      {Held::TtouIgnored, "SIGTTOU ignored", "stopped by SIGTTIN; active, echo off"},
      {Held::TtinIgnored, "SIGTTIN ignored", "failed: Input/output error (os error 5), echo on"},
      {Held::TtinBlocked, "SIGTTIN blocked", "failed: Input/output error (os error 5), echo on"},
      {Held::Orphaned, "orphaned group", "failed: Input/output error (os error 5), echo on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int result[2];
    int hold[2];  // the shell stays, and the terminal its session's, until the test closes it
    ASSERT_EQ(pipe(result), 0);
    ASSERT_EQ(pipe(hold), 0);
    pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
      close(master);
      close(result[0]);
      close(hold[1]);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      signal(SIGTTOU, SIG_IGN);
      struct termios t {};
      tcgetattr(slave, &t);
      t.c_lflag |= ECHO | ICANON;
      tcsetattr(slave, TCSANOW, &t);
      const pid_t first = fork();
      if (first == 0) {
        close(hold[0]);
        setpgid(0, 0);
        // Orphaned: its parent leaves, and the group's members have none left in the session.
        if (c.held == Held::Orphaned) {
          const pid_t parent = getpid();
          if (fork() != 0) _exit(0);
          while (getppid() == parent) usleep(1000);
        }
        alarm(10);  // a prompt that waits for ever fails the case
        signal(SIGTTOU, c.held == Held::TtouIgnored ? SIG_IGN : SIG_DFL);
        signal(SIGTTIN, c.held == Held::TtinIgnored ? SIG_IGN : SIG_DFL);
        if (c.held == Held::TtinBlocked) {
          sigset_t ttin;
          sigemptyset(&ttin);
          sigaddset(&ttin, SIGTTIN);
          sigprocmask(SIG_BLOCK, &ttin, nullptr);
        }
        std::string got;
        {
          EchoOff quiet(slave);
          struct termios now {};
          tcgetattr(slave, &now);
          got = quiet.failure() ? "failed: " + qv::os_error_text(*quiet.failure())
                                : std::string(quiet.active() ? "active" : "inactive");
          got += (now.c_lflag & ECHO) == 0 ? ", echo off" : ", echo on";
        }
        (void)!write(result[1], got.data(), got.size());
        _exit(0);
      }
      setpgid(first, first);
      int status = 0;
      waitpid(first, &status, WUNTRACED);
      if (WIFSTOPPED(status)) {
        const std::string stopped = WSTOPSIG(status) == SIGTTIN ? "stopped by SIGTTIN; " : "stopped; ";
        (void)!write(result[1], stopped.data(), stopped.size());
        // `fg`: the terminal is the job's, then it goes on.
        tcsetpgrp(slave, first);
        kill(-first, SIGCONT);
        waitpid(first, &status, 0);
      }
      close(result[1]);
      char b = 0;
      (void)!read(hold[0], &b, 1);
      _exit(WIFEXITED(status) ? 0 : 1);
    }
    close(result[1]);
    close(hold[0]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(result[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(hold[1]);
    int status = 0;
    ASSERT_EQ(waitpid(shell, &status, 0), shell);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the prompt was killed: " << status;
    EXPECT_EQ(got, c.got);
    struct termios after {};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    close(result[0]);
    close(master);
    close(slave);
  }
}

// A setting of the terminal for one case: input flags set and cleared, local flags cleared, and a
// control character changed.
struct TerminalSetting {
  tcflag_t iflag_set = 0;
  tcflag_t iflag_clear = 0;
  tcflag_t lflag_clear = 0;
  int cc = -1;  // none
  cc_t value = 0;
  void apply(struct termios& t) const {
    t.c_iflag = (t.c_iflag | iflag_set) & ~iflag_clear;
    t.c_lflag &= ~lflag_clear;
    if (cc >= 0) t.c_cc[cc] = value;
  }
};

// The line the terminal's own line mode makes of `typed`, read as the prompt read it before: a line
// at a time until the line feed, or until a read gives nothing.
std::string line_mode_reads(const TerminalSetting& setting, const std::string& typed) {
  int master = -1;
  int slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios t {};
  EXPECT_EQ(tcgetattr(slave, &t), 0);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  t.c_lflag |= ICANON | ECHONL;
  setting.apply(t);
  EXPECT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
  EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::string text;
  std::string got = "unfinished:";
  struct pollfd p {
    slave, POLLIN, 0
  };
  while (poll(&p, 1, 5000) > 0) {
    char buf[4096];
    ssize_t n = read(slave, buf, sizeof buf);
    if (n <= 0) {
      got = shown_as(text, false, false);
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
    if (text.back() == '\n') {
      text.pop_back();
      if (!text.empty() && text.back() == '\r') text.pop_back();
      got = shown_as(text, true, false);
      break;
    }
  }
  close(master);
  close(slave);
  return got;
}

// The line the prompt makes of `typed`, typed once it reads, after `typed_ahead` typed in the line
// mode before it started, and before that `pasted` as a shell's line editor leaves it behind a
// command. Nothing shows while it reads but the line feed that moves the cursor on.
std::string prompt_reads(const TerminalSetting& setting, const std::string& typed, const std::string& typed_ahead = "",
                         std::size_t limit = 64, const std::string& pasted = "") {
  int master = -1;
  int slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios t {};
  EXPECT_EQ(tcgetattr(slave, &t), 0);
  t.c_lflag |= ECHO | ICANON;
  setting.apply(t);
  EXPECT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
  std::size_t pasted_now = 0;
  if (!pasted.empty()) {
    const auto taken = qvtest::paste_while_held_raw(master, slave, pasted);
    EXPECT_TRUE(taken.has_value());
    pasted_now = taken.value_or(pasted.size());
  }
  if (!typed_ahead.empty()) {
    EXPECT_EQ(write(master, typed_ahead.data(), typed_ahead.size()), static_cast<ssize_t>(typed_ahead.size()));
  }
  // Taken in by the terminal once its echo has settled.
  if (!pasted.empty() || !typed_ahead.empty()) {
    struct pollfd p {
      master, POLLIN, 0
    };
    char buf[256];
    while (poll(&p, 1, 200) > 0 && read(master, buf, sizeof buf) > 0) {
    }
  }
  cli::FdReader in(slave);
  cli::StringWriter out;
  std::atomic<bool> done = false;
  qv::Result<PromptLine, PromptFailure> line = PromptLine{};
  std::thread reader([&] {
    line = read_line_without_echo(in, out, kPrompt, limit);
    done = true;
  });
  auto echo_on = [&] {
    struct termios now {};
    tcgetattr(slave, &now);
    return (now.c_lflag & ECHO) != 0;
  };
  // (What waited may be a whole line: the prompt may be done already.)
  for (int i = 0; i < 5000 && !done && echo_on(); ++i) usleep(1000);
  EXPECT_TRUE(done || !echo_on());
  const std::string rest = pasted.substr(pasted_now) + typed;
  std::string shown;
  std::thread shows([&] {
    char buf[512];
    struct pollfd p {
      master, POLLIN, 0
    };
    while (!done || poll(&p, 1, 0) > 0) {
      if (poll(&p, 1, 10) > 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        shown.append(buf, static_cast<std::size_t>(n));
      }
    }
  });
  EXPECT_EQ(write(master, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  for (int i = 0; i < 5000 && !done; ++i) usleep(1000);
  const bool hung_up = !done;
  if (hung_up) close(master);  // the reader gives up, and the case fails below
  reader.join();
  shows.join();
  EXPECT_FALSE(hung_up) << "the prompt was still reading";
  EXPECT_EQ(shown.find_first_not_of("\r\n"), std::string::npos) << "shown: " << shown;
  struct termios after {};
  EXPECT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, t.c_lflag);
  EXPECT_EQ(after.c_iflag, t.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], t.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], t.c_cc[VTIME]);
  if (!hung_up) close(master);
  close(slave);
  if (!line.ok()) return "error:" + line.error().text;
  return shown_as(*line);
}

// The prompt edits the line itself, out of the terminal's line mode: each case gives what the line
// mode itself gives under the same settings.
TEST(TypedLine, EditedAsTheTerminalsLineModeWould) {
  const TerminalSetting plain;
  const TerminalSetting utf8{IUTF8, 0, 0, -1, 0};
  const struct Case {
    const char* name;
    TerminalSetting setting;
    std::string typed;
  } cases[] = {
      {"erase", plain,
       "abc\x7f\x7f"
       "d\n"},
      {"erase at the start and back to what Ctrl-D handed over", plain,
       "\x7f"
       "ab\x04\x7f\x7f"
       "cd\n"},
      {"kill", plain,
       "abc\x15"
       "def\n"},
      {"kill back to what Ctrl-D handed over", plain,
       "ab\x04"
       "cd\x15"
       "e\n"},
      {"word erase", plain,
       "foo bar  \x17"
       "baz\n"},
      {"word erase over punctuation", plain,
       "a.b-c!!\x17\x17"
       "d\n"},
      {"word erase of Latin-1 letters, byte by byte", plain,
       "x \xc3\xa9t\xc3\xa9\x17"
       "y\n"},
      {"word erase of UTF-8 letters", utf8,
       "x \xc3\xa9t\xc3\xa9\x17"
       "y\n"},
      {"word erase at the first byte of a UTF-8 space", utf8,
       "ab\xc2\xa0\x17"
       "c\n"},
      {"erase of a UTF-8 character, byte by byte", plain,
       "a\xc3\xa9\x7f"
       "b\n"},
      {"erase of a UTF-8 character", utf8,
       "a\xe2\x82\xac\x7f"
       "b\n"},
      {"erase never takes half a character", utf8,
       "\xa9\xa9\x7f"
       "z\n"},
      {"literal next", plain,
       "a\x16\x7f\x16\x15\x16\x04\x16\x17\x16\x16"
       "b\n"},
      {"literal next of a carriage return", plain, "a\x16\rb\r"},
      {"Ctrl-D on an empty line", plain, "\x04"},
      {"Ctrl-D after text, then on the empty rest", plain, "ab\x04\x04"},
      {"carriage return as Enter", plain, "ab\rcd\n"},
      {"NUL is never a control character", {0, 0, 0, VERASE, 0}, std::string("a\0b\0\n", 5)},
      {"end-of-line character hands over",
       {0, 0, 0, VEOL, '#'},
       "ab#\x7f\x7f"
       "c\n"},
      {"second end-of-line character",
       {0, 0, 0, VEOL2, '#'},
       "ab#\x15"
       "c\n"},
      {"carriage returns ignored", {IGNCR, 0, 0, -1, 0}, "ab\rcd\n"},
      {"carriage return kept", {0, ICRNL, 0, -1, 0}, "ab\r\n"},
      {"line feed and carriage return swapped", {INLCR, 0, 0, -1, 0}, "ab\ncd\r"},
      {"extensions off",
       {0, 0, IEXTEN, VEOL2, '#'},
       "ab\x17\x16#"
       "c\n"},
      {"erase character of the terminal's own",
       {0, 0, 0, VERASE, 0x08},
       "abc\x08\x7f"
       "d\n"},
      {"erase character that is also the kill character",
       {0, 0, 0, VKILL, 0x7f},
       "abc\x7f"
       "d\n"},
      {"terminal out of its line mode", {0, 0, ICANON, -1, 0}, "ab\x7f\x04\x15\n"},
      {"word erase that is also the kill character",
       {0, 0, IEXTEN, VKILL, 0x17},
       "ab cd\x17"
       "e\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = line_mode_reads(c.setting, c.typed);
    ASSERT_NE(expected.rfind("unfinished:", 0), 0u) << "a case must end its line";
    EXPECT_EQ(prompt_reads(c.setting, c.typed), expected);
  }
}

// The unfinished line typed before the prompt has been edited by the line mode already: it is taken as
// it stands, and can still be erased; a segment finished before it cannot.
TEST(TypedLine, WhatWasTypedAheadIsTheStartOfTheLine) {
  const struct Case {
    const char* name;
    std::string typed_ahead;
    std::string typed;
  } cases[] = {
      {"erased into", "abc",
       "\x7f\x7f"
       "d\n"},
      {"an escaped kill character in it", "a\x16\x15",
       "b\x7f"
       "c\n"},
      {"an escaped erase character in it", "a\x16\x7f", "b\n"},
      {"a segment finished by Ctrl-D",
       "ab\x04"
       "c",
       "\x7f\x7f\x7f"
       "d\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prompt_reads({}, c.typed, c.typed_ahead), line_mode_reads({}, c.typed_ahead + c.typed));
  }
}

// What waited in the terminal when the prompt began. Pasted behind the command, it came while a
// shell's line editor held the terminal out of its line mode: keystrokes no one edited, which became
// one finished line of up to 4,095 bytes when the shell handed the terminal back, the rest waiting
// behind it. Typed ahead in the line mode, it was edited there, and a line of 4,095 bytes or more
// may have lost bytes; that verdict stands until a kill takes all of it. Nothing of it shows.
TEST(TypedLine, WhatWaitedInTheTerminalIsTakenWholeOrCut) {
  const std::string k4094(4094, 'k');
  const std::string k4095(4095, 'k');
  const std::string k5000(5000, 'k');
  const std::string m5000(5000, 'm');
  const struct Case {
    const char* name;
    std::string pasted;
    std::string typed_ahead;
    std::string typed;
    std::string got;
  } cases[] = {
      {"pasted with Enter as a carriage return", "k3y\r", "", "", "line:k3y"},
      {"pasted keystrokes are edited",
       "ab\x7f"
       "c\r",
       "", "", "line:ac"},
      {"pasted, the terminal's whole line", k4095, "", "\r", "line:" + k4095},
      {"pasted past the terminal's line", k5000 + m5000 + "\r", "", "", "line:" + k5000 + m5000},
      {"pasted past the terminal's line, erased at the prompt", k5000 + "xy", "", "\x7f\x7f\r", "line:" + k5000},
      {"typed ahead, one byte under the line limit", "", k4094 + "\n", "", "line:" + k4094},
      {"typed ahead to the line limit", "", k4095 + "\n", "", "cut:" + k4095},
      {"typed ahead past the line limit, Enter at the prompt", "", k5000, "\r", "cut:" + k4095},
      {"typed ahead past the line limit, Ctrl-D after it", "", k5000 + "\x04", "\r", "cut:" + k4095},
      {"typed ahead past the line limit, erased at the prompt", "", k5000, "\x7f\r", "cut:" + k4094},
      {"typed ahead past the line limit, killed at the prompt", "", k5000,
       "\x15"
       "ab\r",
       "line:ab"},
      // Behind a finished segment the line mode holds the rest back rather than drop it.
      {"typed ahead past the line limit after Ctrl-D", "", "ab\x04" + m5000, "\r", "line:ab" + m5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prompt_reads({}, c.typed, c.typed_ahead, 16384, c.pasted), c.got);
  }
}

// The limit applies to the line as it stands when it ends. Past four times the limit the line is only
// counted: a kill and an erase of a byte still tell its length, an erase that must know the bytes it
// takes makes it too long (until a kill).
TEST(TypedLine, TheLimitIsOfTheLineAsEditedWhenItEnds) {
  const std::size_t limit = 64;
  const TerminalSetting plain;
  const TerminalSetting utf8{IUTF8, 0, 0, -1, 0};
  const std::string k(limit, 'k');
  const std::string past_held(1000, 'x');
  std::string euros;
  for (int i = 0; i < 300; ++i) euros += "\xe2\x82\xac";
  const struct Case {
    const char* name;
    TerminalSetting setting;
    std::string typed;
    std::string got;
  } cases[] = {
      {"past the limit, killed", plain, std::string(100, 'x') + "\x15" + "abc\n", "line:abc"},
      {"past the limit, erased back to it", plain, k + "ab\x7f\x7f\n", "line:" + k},
      {"past the limit, erased back to a byte over it", plain, k + "ab\x7f\n", "too long:" + k + "a"},
      {"past the limit, a word erased", plain, "ab " + std::string(100, 'x') + "\x17\n", "line:ab "},
      {"past the limit, a UTF-8 character erased", utf8, k + "\xc3\xa9\x7f\n", "line:" + k},
      {"past what is held, killed", plain, past_held + "\x15" + "abc\n", "line:abc"},
      {"past what is held, erased a byte at a time", plain, past_held + std::string(1000 - limit, '\x7f') + "\n",
       "line:" + past_held.substr(0, limit)},
      {"past what is held, a word erased", plain, "ab " + past_held + "\x17\n", "too long:"},
      {"past what is held, a word erased, then killed", plain,
       "ab " + past_held +
           "\x17\x15"
           "cd\n",
       "line:cd"},
      {"past what is held, UTF-8 characters erased", utf8, euros + std::string(300, '\x7f') + "\n", "too long:"},
      {"past what is held, handed over, then killed", plain, past_held + "\x04\x15\n", "too long:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = prompt_reads(c.setting, c.typed, "", limit);
    EXPECT_EQ(got.substr(0, c.got.size()), c.got);
    if (c.got.rfind("line:", 0) == 0) {
      EXPECT_EQ(got, c.got);
      // Lines this short the terminal's own line mode edits whole: it agrees.
      EXPECT_EQ(line_mode_reads(c.setting, c.typed), c.got);
    }
  }
}

TEST(EchoOffTest, NotATerminalIsLeftAlone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EchoOff quiet(fds[0]);
  EXPECT_FALSE(quiet.active());
  EchoOff none(-1);
  EXPECT_FALSE(none.active());
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace auth
