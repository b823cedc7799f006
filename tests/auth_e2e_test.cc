// The sign-in commands run as the built program: configure-api-key from a pipe and from a terminal,
// auth info against the fake platform, and auth login with a stand-in browser and Ctrl-C.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "output.h"
#include "runtime.h"
#include "support/binary_driver.h"
#include "support/fake_platform.h"
#include "support/terminal_input.h"

namespace {

using qvtest::Reply;
using qvtest::RunOptions;
using qvtest::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

int file_mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// ---- configure-api-key from a pipe ----

TEST(ConfigureApiKeyE2e, KeyOptionSavesQuietly) {
  TempDir home;
  RunOptions run;
  run.home = home.path();
  run.args = {"auth", "configure-api-key", "--api-key", "qvk_s3cret"};
  auto r = qvtest::run_quorvane(run);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(home.read(".quorvanerc"),
            "auth_type: 2\nbase_url: " + std::string(runtime::default_base_url()) + "\nbearer_token: qvk_s3cret\n");
  EXPECT_EQ(file_mode(home.file(".quorvanerc")), 0600);
}

TEST(ConfigureApiKeyE2e, KeyTypedOnAPipe) {
  struct Case {
    std::optional<std::string> stdin_text;
    int exit_code;
    std::string err;
    std::optional<std::string> saved_key;
  } cases[] = {
      {std::string("  qvk_first  second\n"), 0, "", std::string("qvk_first")},
      {std::string("qvk_no_newline"), 0, "", std::string("qvk_no_newline")},
      {std::string("   \n"), 1, "failed to read input: unexpected newline\n", std::nullopt},
      {std::nullopt, 1, "failed to read input: EOF\n", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir home;
    RunOptions run;
    run.home = home.path();
    run.args = {"--config", home.file("rc.yaml"), "auth", "configure-api-key", "--api-key", ""};
    run.stdin_text = c.stdin_text;
    auto r = qvtest::run_quorvane(run);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "Enter an API key (will be written to " + home.file("rc.yaml") + "):\n");
    EXPECT_EQ(r.err, c.err);
    auto saved = home.read("rc.yaml");
    if (c.saved_key) {
      ASSERT_TRUE(saved.has_value());
      EXPECT_THAT(*saved, HasSubstr("bearer_token: " + *c.saved_key + "\n"));
    } else {
      EXPECT_FALSE(saved.has_value());
    }
  }
}

TEST(ConfigureApiKeyE2e, EndlessInputIsReadOnlyToTheKeyLimit) {
  TempDir home;
  RunOptions run;
  run.home = home.path();
  run.program = "/bin/sh";
  run.args = {"-c", "exec \"$0\" --config \"$1\" auth configure-api-key < /dev/zero", qvtest::quorvane_binary(),
              home.file("rc.yaml")};
  run.timeout = std::chrono::seconds(30);
  auto r = qvtest::run_quorvane(run);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Enter an API key (will be written to " + home.file("rc.yaml") + "):\n");
  EXPECT_EQ(r.err, "failed to read input: the API key is longer than 16384 bytes\n");
  EXPECT_FALSE(home.read("rc.yaml").has_value());
}

TEST(ConfigureApiKeyE2e, UnusableBaseUrlIsRefusedBeforeThePrompt) {
  RunOptions run;
  run.args = {"auth", "configure-api-key", "--base-url", "http://example.test"};
  run.stdin_text = "qvk_x\n";
  auto r = qvtest::run_quorvane(run);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Configuration failed: unsupported API base URL http://example.test; use https, or http "
            "for localhost\n");
}

// ---- configure-api-key on a terminal ----

// How a program starts on the terminal.
struct TerminalStart {
  // Came behind the command while a shell's line editor held the terminal out of its line mode, and
  // waits there when it hands the terminal back in its line mode with echo: nothing of it has shown.
  std::string pasted{};
  // Typed in the line mode with echo before the program starts; the terminal has taken all of it in
  // (its echo is shown) by then.
  std::string typed_ahead{};
  std::vector<std::string> argv{};  // the program and its first arguments: the built program unless given
  std::vector<std::string> env{};
  bool hangup_ignored = false;  // as under nohup
  std::string err_path{};       // standard error into this file rather than the terminal
  bool output_held = false;     // nothing the program writes reaches the screen until release_output()
};

// A program with a pseudo-terminal as its standard input, output and error.
class TerminalRun {
 public:
  TerminalRun(const std::string& home, std::vector<std::string> args, TerminalStart start = {}) {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    struct termios t {};
    tcgetattr(slave_, &t);
    t.c_lflag |= ECHO | ICANON;
    tcsetattr(slave_, TCSANOW, &t);
    tcgetattr(slave_, &started_);
    if (!start.pasted.empty()) {
      const auto taken = qvtest::paste_while_held_raw(master_, slave_, start.pasted);
      EXPECT_TRUE(taken.has_value());
      unsent_ = start.pasted.substr(taken.value_or(start.pasted.size()));
    }
    // What the terminal cannot take yet is written as it reads, without waiting.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (!start.typed_ahead.empty()) {
      type(start.typed_ahead);
      std::string visible;
      for (char c : start.typed_ahead) {
        if (c == '\n') visible += "\r\n";
        if (static_cast<unsigned char>(c) >= ' ') visible += c;
      }
      EXPECT_TRUE(wait_for_output(visible)) << shown_;
    }
    // As Ctrl-S holds it: a write to the terminal waits.
    if (start.output_held) {
      EXPECT_EQ(tcflow(slave_, TCOOFF), 0);
    }
    std::vector<std::string> argv_s =
        start.argv.empty() ? std::vector<std::string>{qvtest::quorvane_binary()} : start.argv;
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s = {"HOME=" + home,
                                      std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "")};
    env_s.insert(env_s.end(), start.env.begin(), start.env.end());
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      if (start.err_path.empty()) {
        dup2(slave_, 2);
      } else {
        const int err = open(start.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
      }
      close(master_);
      if (start.hangup_ignored) signal(SIGHUP, SIG_IGN);
      struct rlimit no_core {
        0, 0
      };
      setrlimit(RLIMIT_CORE, &no_core);  // Ctrl-\ dumps no core
      std::vector<char*> argv;
      for (auto& a : argv_s) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (auto& e : env_s) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  // Reads what the terminal shows until `text` appears (or 10 s pass).
  bool wait_for_output(const std::string& text) { return wait_for_output_after("", text); }
  // Until `text` appears after the first `after` (or 10 s pass).
  bool wait_for_output_after(const std::string& after, const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto seen = [&] {
      const std::size_t at = shown_.find(after);
      return at != std::string::npos && shown_.find(text, at + after.size()) != std::string::npos;
    };
    while (!seen()) {
      if (std::chrono::steady_clock::now() > until) return false;
      drain(50);
    }
    return true;
  }
  bool echo_on() const {
    struct termios t {};
    tcgetattr(slave_, &t);
    return (t.c_lflag & ECHO) != 0;
  }
  // The terminal's settings as the program found them (flags and control characters): "" when they
  // are, else what differs.
  std::string settings_changed() const {
    struct termios t {};
    tcgetattr(slave_, &t);
    std::string changed;
    if (t.c_iflag != started_.c_iflag) changed += "iflag ";
    if (t.c_oflag != started_.c_oflag) changed += "oflag ";
    if (t.c_lflag != started_.c_lflag) changed += "lflag ";
    for (std::size_t i = 0; i < NCCS; ++i) {
      if (t.c_cc[i] != started_.c_cc[i]) changed += "cc[" + std::to_string(i) + "] ";
    }
    return changed;
  }
  bool wait_for_echo_off() {
    for (int i = 0; i < 1000 && echo_on(); ++i) drain(10);
    return !echo_on();
  }
  bool wait_for_echo_on() {
    for (int i = 0; i < 1000 && !echo_on(); ++i) drain(10);
    return echo_on();
  }
  // Written as the terminal takes it, in order, while the test waits for something.
  void type(const std::string& text) {
    unsent_ += text;
    send();
  }
  void release_output() { EXPECT_EQ(tcflow(slave_, TCOON), 0); }
  // The terminal closes, as when its window is closed.
  void hang_up() {
    close(master_);
    master_ = -1;
  }
  // Until the program has read all that was typed (or 10 s pass).
  bool wait_until_read() {
    int waiting = 1;
    for (int i = 0; i < 1000 && (!unsent_.empty() || (ioctl(slave_, FIONREAD, &waiting) == 0 && waiting > 0)); ++i) {
      drain(10);
    }
    return unsent_.empty() && waiting == 0;
  }
  int wait_status() {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      drain(10);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        drain(10);
        return status;
      }
    }
    return -1;
  }
  pid_t pid() const { return pid_; }
  const std::string& shown() const { return shown_; }
  // What shows after `text` (the prompt, say).
  std::string shown_from(const std::string& text) const {
    const std::size_t at = shown_.find(text);
    return at == std::string::npos ? std::string() : shown_.substr(at + text.size());
  }
  // What waits in the terminal's input for the next program to read, unfinished line included.
  std::string pending_input() { return qvtest::pending_terminal_input(slave_).value_or(""); }

 private:
  void send() {
    while (!unsent_.empty() && master_ >= 0) {
      const ssize_t n = write(master_, unsent_.data(), unsent_.size());
      if (n <= 0) break;
      unsent_.erase(0, static_cast<std::size_t>(n));
    }
  }
  void drain(int timeout_ms) {
    send();
    struct pollfd p {
      master_, POLLIN, 0
    };
    while (poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
      send();
      char buf[512];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      shown_.append(buf, static_cast<std::size_t>(n));
      timeout_ms = 0;
    }
  }
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string shown_;
  std::string unsent_;
  struct termios started_ {};
};

TEST(ConfigureApiKeyE2e, TypedKeyIsNotEchoedAndTheTerminalIsRestored) {
  TempDir home;
  TerminalRun term(home.path(), {"auth", "configure-api-key"});
  ASSERT_TRUE(term.wait_for_output("Enter an API key (will be written to " + home.file(".quorvanerc") + "):"));
  ASSERT_TRUE(term.wait_for_echo_off());
  term.type("qvk_typed_s3cret tail\n");
  int status = term.wait_status();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << term.shown();
  EXPECT_THAT(term.shown(), Not(HasSubstr("s3cret")));
  EXPECT_TRUE(term.echo_on());
  auto saved = home.read(".quorvanerc");
  ASSERT_TRUE(saved.has_value());
  EXPECT_THAT(*saved, HasSubstr("bearer_token: qvk_typed_s3cret\n"));
}

// Echo goes off before the program writes anything: with the terminal's output held the prompt
// cannot go out, and echo is off all the same. The prompt reads as it would without the hold.
TEST(ConfigureApiKeyE2e, EchoIsOffBeforeThePromptIsWritten) {
  TempDir home;
  TerminalRun term(home.path(), {"auth", "configure-api-key"}, {.output_held = true});
  EXPECT_TRUE(term.wait_for_echo_off()) << "echo is still on while the prompt waits to be written";
  EXPECT_EQ(term.shown(), "");
  term.release_output();
  const std::string prompt = "Enter an API key (will be written to " + home.file(".quorvanerc") + "):\r\n";
  ASSERT_TRUE(term.wait_for_output(prompt)) << term.shown();
  EXPECT_EQ(term.shown().rfind(prompt, 0), 0u) << term.shown();
  term.type("qvk_held\r");
  const int status = term.wait_status();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << term.shown();
  EXPECT_EQ(term.shown_from(prompt), "\r\n");
  EXPECT_EQ(term.settings_changed(), "");
  EXPECT_THAT(home.read(".quorvanerc").value_or(""), HasSubstr("bearer_token: qvk_held\n"));
}

TEST(ConfigureApiKeyE2e, SignalAtThePromptRestoresTheTerminal) {
  for (int sig : {SIGINT, SIGTERM}) {
    TempDir home;
    TerminalRun term(home.path(), {"auth", "configure-api-key"});
    ASSERT_TRUE(term.wait_for_output("Enter an API key"));
    ASSERT_TRUE(term.wait_for_echo_off());
    kill(term.pid(), sig);
    int status = term.wait_status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(term.echo_on()) << "signal " << sig;
    EXPECT_EQ(term.settings_changed(), "") << "signal " << sig;
    EXPECT_FALSE(home.read(".quorvanerc").has_value());
  }
}

// However the prompt ends, nothing typed is left in the terminal for the shell to read next: what is
// typed after the key's Enter is dropped with it, as the system's own password prompts drop it.
TEST(ConfigureApiKeyE2e, WhatIsLeftInTheTerminalForTheShell) {
  struct Case {
    const char* name;
    std::string typed_ahead;
    std::string typed;
    int term_signal;  // or 0 when it exits
    int exit_code;
    std::optional<std::string> saved_key;
    std::string left;
  } cases[] = {
      {"Ctrl-C", "", "secretpart\x03", SIGINT, 0, std::nullopt, ""},
      {"Ctrl-\\", "", "secretpart\x1c", SIGQUIT, 0, std::nullopt, ""},
      // Ctrl-D on an empty line, with more typed behind it.
      {"Ctrl-D", "\x04secretpart", "", 0, 1, std::nullopt, ""},
      // Ctrl-D after text hands the text over; a second one ends the input.
      {"Ctrl-D after text", "", "secretpart\x04\x04", 0, 0, std::string("secretpart"), ""},
      {"Ctrl-D after text, more behind", "secretpart\x04\x04more", "", 0, 0, std::string("secretpart"), ""},
      {"Enter, more behind", "qvk_key\nls\n", "", 0, 0, std::string("qvk_key"), ""},
      {"Enter at the prompt, more behind", "", "qvk_key\nls -la\n", 0, 0, std::string("qvk_key"), ""},
      // The unfinished line typed before the prompt is the start of the key, and can be erased.
      {"erase into what was typed ahead", "qvk_ab", "c\x7f\x7f\x7fz\n", 0, 0, std::string("qvk_z"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    TerminalRun term(home.path(), {"auth", "configure-api-key"}, {.typed_ahead = c.typed_ahead});
    ASSERT_TRUE(term.wait_for_output("Enter an API key"));
    if (!c.typed.empty()) {
      ASSERT_TRUE(term.wait_for_echo_off());
      term.type(c.typed);
    }
    int status = term.wait_status();
    if (c.term_signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.term_signal) << status;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << term.shown();
    }
    EXPECT_EQ(term.pending_input(), c.left);
    EXPECT_TRUE(term.echo_on());
    EXPECT_EQ(term.settings_changed(), "");
    if (!c.typed.empty()) {
      EXPECT_THAT(term.shown(), Not(HasSubstr("secret")));
    }
    auto saved = home.read(".quorvanerc");
    if (c.saved_key) {
      ASSERT_TRUE(saved.has_value());
      EXPECT_THAT(*saved, HasSubstr("bearer_token: " + *c.saved_key + "\n"));
    } else {
      EXPECT_FALSE(saved.has_value());
    }
  }
}

// A key of `size` bytes.
std::string key_of(std::size_t size) {
  std::string key = "qvk_";
  while (key.size() < size) key += static_cast<char>('a' + key.size() % 26);
  return key;
}

// The key saved in the config file, if any.
std::optional<std::string> saved_key(const TempDir& home, const std::string& name = ".quorvanerc") {
  auto saved = home.read(name);
  if (!saved) return std::nullopt;
  const std::size_t at = saved->find("bearer_token: ");
  if (at == std::string::npos) return std::nullopt;
  return saved->substr(at + 14, saved->find('\n', at) - at - 14);
}

const std::string kTooLong = "failed to read input: the API key is longer than 16384 bytes\n";

// The terminal's line mode keeps at most 4,095 bytes of a line; the prompt reads past that, typed or
// pasted, with the line edited as the line mode would; the key's limit applies to the line as edited
// when Enter comes.
TEST(ConfigureApiKeyE2e, TypedKeyIsSavedWholePastTheTerminalsLineLimit) {
  const std::string& too_long = kTooLong;
  const struct Case {
    const char* name;
    std::string typed;
    bool pasted;  // in one write, else in pieces as typed
    int exit_code;
    std::string err;
    std::optional<std::string> saved_key;
  } cases[] = {
      {"5,000 bytes typed", key_of(5000) + "\r", false, 0, "", key_of(5000)},
      {"16,384 bytes pasted", key_of(16384) + "\r", true, 0, "", key_of(16384)},
      {"16,384 bytes, a line feed as Enter", key_of(16384) + "\n", true, 0, "", key_of(16384)},
      {"16,385 bytes", key_of(16385) + "\r", true, 1, too_long, std::nullopt},
      {"20,000 bytes, none left for the shell", key_of(20000) + "\r", true, 1, too_long, std::nullopt},
      {"past the limit, erased back below it", key_of(16390) + std::string(100, '\x7f') + "\r", true, 0, "",
       key_of(16290)},
      {"20,000 bytes, killed, then a short key", key_of(20000) + "\x15" + "abc\r", true, 0, "", std::string("abc")},
      {"16,384 bytes and two more, erased", key_of(16384) + "ab\x7f\x7f\r", true, 0, "", key_of(16384)},
      {"past the limit, erased back to a byte over it", key_of(16386) + "\x7f\r", true, 1, too_long, std::nullopt},
      {"erase across 4,095 bytes", key_of(4100) + std::string(10, '\x7f') + "end\r", false, 0, "",
       key_of(4090) + "end"},
      {"kill of a long line", key_of(6000) + "\x15" + "qvk_short\r", true, 0, "", std::string("qvk_short")},
      {"word erase in a long line", key_of(6000) + "-wrong\x17" + "right\r", true, 0, "", key_of(6000) + "-right"},
      {"Ctrl-D hands over a long key", key_of(9000) + "\x04\x04", true, 0, "", key_of(9000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    TerminalRun term(home.path(), {"auth", "configure-api-key"});
    ASSERT_TRUE(term.wait_for_output("Enter an API key"));
    ASSERT_TRUE(term.wait_for_echo_off());
    if (c.pasted) {
      term.type(c.typed);
    } else {
      for (std::size_t at = 0; at < c.typed.size(); at += 100) {
        term.type(c.typed.substr(at, 100));
        usleep(500);
      }
    }
    int status = term.wait_status();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << term.shown();
    EXPECT_EQ(term.pending_input(), "");
    EXPECT_TRUE(term.echo_on());
    EXPECT_EQ(term.settings_changed(), "");
    EXPECT_THAT(term.shown(), Not(HasSubstr("qvk_")));
    if (!c.err.empty()) {
      EXPECT_THAT(term.shown(), HasSubstr(c.err.substr(0, c.err.size() - 1)));
    }
    if (c.saved_key) {
      const auto key = saved_key(home);
      EXPECT_TRUE(key.has_value());
      EXPECT_EQ(key.value_or("").size(), c.saved_key->size());
      EXPECT_TRUE(key == *c.saved_key) << "the saved key differs";
    } else {
      EXPECT_FALSE(home.read(".quorvanerc").has_value());
    }
  }
}

// A key that waited in the terminal when the prompt began: pasted together with the command (a
// shell's line editor holds the terminal out of its line mode, so up to 4,095 bytes of it became a
// finished line when the shell handed the terminal back, the rest waiting behind), or typed ahead in
// the line mode while the program started. From the prompt on nothing of it shows; it is saved whole,
// or refused where the line mode may have cut it, and then the config stays as it was.
TEST(ConfigureApiKeyE2e, KeyWaitingInTheTerminalIsNeverShownNorCut) {
  const std::string old_config = "auth_type: 2\nbase_url: https://api.example.test\nbearer_token: old\n";
  const std::string cut =
      "failed to read input: the terminal keeps no more than 4095 bytes of a line typed before the prompt; type "
      "the key at the prompt, or give it with --api-key or on standard input\n";
  const struct Case {
    const char* name;
    std::string pasted{};
    std::string typed_ahead;
    std::string typed;  // at the prompt
    int exit_code;
    std::string err;
    std::string key;   // saved, or none: the config kept
    std::string left;  // for the shell
  } cases[] = {
      {"5,000 bytes pasted with the command", key_of(5000) + "\r", "", "", 0, "", key_of(5000), ""},
      {"16,384 bytes pasted with the command", key_of(16384) + "\r", "", "", 0, "", key_of(16384), ""},
      {"16,385 bytes pasted with the command", key_of(16385) + "\r", "", "", 1, kTooLong, "", ""},
      {"pasted with a command behind it", "qvk_pasted\rls\r", "", "", 0, "", "qvk_pasted", ""},
      {"4,094 bytes typed ahead with Enter", "", key_of(4094) + "\n", "", 0, "", key_of(4094), ""},
      {"5,000 bytes typed ahead with Enter", "", key_of(5000) + "\n", "", 1, cut, "", ""},
      {"5,000 bytes typed ahead, Enter at the prompt", "", key_of(5000), "\r", 1, cut, "", ""},
      {"5,000 bytes typed ahead, killed at the prompt", "", key_of(5000), "\x15qvk_short\r", 0, "", "qvk_short", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    home.write(".quorvanerc", old_config);
    TerminalRun term(home.path(), {"auth", "configure-api-key"}, {.pasted = c.pasted, .typed_ahead = c.typed_ahead});
    const std::string prompt = "Enter an API key (will be written to " + home.file(".quorvanerc") + "):\r\n";
    ASSERT_TRUE(term.wait_for_output(prompt));
    if (!c.typed.empty()) {
      ASSERT_TRUE(term.wait_for_echo_off());
      term.type(c.typed);
    }
    const int status = term.wait_status();
    if (!WIFEXITED(status)) {
      ADD_FAILURE() << "still reading, or killed: " << status;
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    // From the prompt on, only the line feed that moves the cursor on, and the refusal.
    std::string after = term.shown_from(prompt);
    if (!c.err.empty()) {
      const std::string line = c.err.substr(0, c.err.size() - 1) + "\r\n";
      const std::size_t at = after.find(line);
      EXPECT_NE(at, std::string::npos) << after.substr(0, 300);
      if (at != std::string::npos) after.erase(at, line.size());
    }
    EXPECT_EQ(after.find_first_not_of("\r\n"), std::string::npos) << after.substr(0, 300);
    EXPECT_EQ(term.pending_input(), c.left);
    EXPECT_TRUE(term.echo_on());
    EXPECT_EQ(term.settings_changed(), "");
    if (c.key.empty()) {
      EXPECT_EQ(home.read(".quorvanerc"), old_config);
    } else {
      const auto key = saved_key(home);
      EXPECT_TRUE(key.has_value());
      EXPECT_EQ(key.value_or("").size(), c.key.size());
      EXPECT_TRUE(key == c.key) << "the saved key differs";
    }
  }
}

// The command and the key in one paste into an interactive shell with its line editor: the key is
// saved whole, and nothing of it shows.
TEST(ConfigureApiKeyE2e, KeyPastedWithTheCommandIntoAShell) {
  const std::vector<std::string> shells[] = {{"/bin/bash", "--norc", "--noprofile", "-i"},
                                             {"/usr/bin/zsh", "-f", "-i"}};
  for (const std::vector<std::string>& shell : shells) {
    for (const std::size_t size : {5000u, 16384u}) {
      SCOPED_TRACE(shell[0] + " " + std::to_string(size));
      TempDir home;
      TerminalRun term(
          home.path(), {std::next(shell.begin()), shell.end()},
          {.argv = {shell[0]}, .env = {"PS1=shell$ ", "PROMPT=shell$ ", "HISTFILE=/dev/null", "TERM=dumb"}});
      ASSERT_TRUE(term.wait_for_output("shell$ ")) << term.shown();
      const std::string key = key_of(size);
      term.type(qvtest::quorvane_binary() + " auth configure-api-key\r" + key + "\r");
      // Typed once the shell is back: what comes after the key while the program reads is dropped.
      ASSERT_TRUE(term.wait_for_output_after("Enter an API key", "shell$ ")) << term.shown().substr(0, 300);
      term.type("echo \"program $?\"; exit\r");
      int status = term.wait_status();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_THAT(term.shown(), HasSubstr("program 0"));
      // Up to the shell's next prompt.
      std::string after = term.shown_from("Enter an API key (will be written to " + home.file(".quorvanerc") + "):");
      after = after.substr(0, after.find("shell$ "));
      EXPECT_EQ(after.find_first_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << after.substr(0, 300);
      const auto saved = saved_key(home);
      EXPECT_TRUE(saved.has_value()) << term.shown().substr(0, 300);
      EXPECT_EQ(saved.value_or("").size(), key.size());
      EXPECT_TRUE(saved == key) << "the saved key differs";
    }
  }
}

// The terminal closed at the prompt while SIGHUP is ignored (nohup, `trap '' HUP`): what was typed is
// no key, and the config stays as it was. Ctrl-D typed on an empty line is still the end of input.
TEST(ConfigureApiKeyE2e, HangUpAtThePromptKeepsTheConfig) {
  const std::string old_config = "auth_type: 2\nbase_url: https://api.example.test\nbearer_token: old\n";
  const struct Case {
    const char* name;
    std::string typed;
    bool hang_up;
    std::string err;
  } cases[] = {
      {"hung up", "NEWKEY-PART", true, "failed to read input: Input/output error (os error 5)\n"},
      {"Ctrl-D on an empty line", "\x04", false, "failed to read input: EOF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    home.write(".quorvanerc", old_config);
    TerminalRun term(home.path(), {"auth", "configure-api-key"},
                     {.hangup_ignored = true, .err_path = home.file("err")});
    ASSERT_TRUE(term.wait_for_output("Enter an API key"));
    ASSERT_TRUE(term.wait_for_echo_off());
    term.type(c.typed);
    if (c.hang_up) {
      ASSERT_TRUE(term.wait_until_read());
      term.hang_up();
    }
    int status = term.wait_status();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(home.read("err"), c.err);
    EXPECT_EQ(home.read(".quorvanerc"), old_config);
  }
}

// Typed in an interactive shell: a key longer than a kilobyte, Ctrl-Z, `fg`, then the rest of it.
// While the program is stopped, no byte of the key is left for the shell to read and run.
TEST(ConfigureApiKeyE2e, CtrlZInALongKeyKeepsAllOfItFromTheShell) {
  TempDir home;
  TerminalRun term(home.path(), {"--norc", "--noprofile", "--noediting", "-i"},
                   {.argv = {"/bin/bash"}, .env = {"PS1=shell$ ", "HISTFILE=/dev/null", "TERM=dumb"}});
  ASSERT_TRUE(term.wait_for_output("shell$ ")) << term.shown();
  term.type(qvtest::quorvane_binary() + " auth configure-api-key\n");
  ASSERT_TRUE(term.wait_for_output("Enter an API key")) << term.shown();
  ASSERT_TRUE(term.wait_for_echo_off());
  const std::string key = "qvk_" + std::string(3000, 'k');
  term.type(key);
  term.type("\x1a");
  ASSERT_TRUE(term.wait_for_output("Stopped")) << term.shown();
  term.type("fg\n");
  ASSERT_TRUE(term.wait_for_echo_off()) << term.shown();
  term.type("cd\n");
  ASSERT_TRUE(term.wait_for_echo_on());
  term.type("echo \"program $?\"; exit\n");
  int status = term.wait_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_THAT(term.shown(), HasSubstr("program 0"));
  EXPECT_THAT(term.shown(), Not(HasSubstr("command not found")));
  EXPECT_THAT(term.shown(), Not(HasSubstr("kkk")));
  auto saved = home.read(".quorvanerc");
  ASSERT_TRUE(saved.has_value()) << term.shown();
  EXPECT_THAT(*saved, HasSubstr("bearer_token: " + key + "cd\n"));
}

// Started in the background from a shell with its line editor (which holds the terminal out of its
// line mode meanwhile), Enter in the shell, then `fg`: Enter ends the key, and the shell gets the
// terminal back. With SIGTTOU ignored (`trap '' TTOU`) a change of the terminal would not stop the
// program in the background: it stops all the same until `fg`, takes the settings the shell hands
// over, and the key is neither shown nor left for the shell.
TEST(ConfigureApiKeyE2e, StartedInTheBackgroundTakesTheKeyAfterFg) {
  for (const std::string trap : {"", "trap '' TTOU; "}) {
    SCOPED_TRACE(trap);
    TempDir home;
    TerminalRun term(home.path(), {"--norc", "--noprofile", "-i"},
                     {.argv = {"/bin/bash"}, .env = {"PS1=shell$ ", "HISTFILE=/dev/null", "TERM=dumb"}});
    ASSERT_TRUE(term.wait_for_output("shell$ ")) << term.shown();
    // `set -b`: the shell shows at once that the job has stopped.
    term.type(trap + "set -b; " + qvtest::quorvane_binary() + " auth configure-api-key &\r");
    ASSERT_TRUE(term.wait_for_output("Stopped")) << term.shown();
    term.type("\recho in-the-$((6*7))-background\r");
    ASSERT_TRUE(term.wait_for_output("in-the-42-background")) << term.shown();
    term.type("fg\r");
    ASSERT_TRUE(term.wait_for_output_after("in-the-42-background", "Enter an API key")) << term.shown();
    term.type("MYKEY123\r");
    ASSERT_TRUE(term.wait_for_output_after("Enter an API key", "shell$ "))
        << "Enter did not end the key: " << term.shown();
    term.type("echo \"program $?\"; exit\r");
    const int status = term.wait_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << term.shown();
    EXPECT_THAT(term.shown(), HasSubstr("program 0"));
    EXPECT_THAT(term.shown(), Not(HasSubstr("MYKEY123")));
    EXPECT_THAT(term.shown(), Not(HasSubstr("command not found")));
    EXPECT_EQ(saved_key(home), "MYKEY123");
  }
}

// A key and a command typed behind it at once, as a person who types ahead does: the key is saved,
// and the command never reaches the shell.
TEST(ConfigureApiKeyE2e, WhatIsTypedAfterTheKeyNeverReachesTheShell) {
  TempDir home;
  TerminalRun term(home.path(), {"--norc", "--noprofile", "-i"},
                   {.argv = {"/bin/bash"}, .env = {"PS1=shell$ ", "HISTFILE=/dev/null", "TERM=dumb"}});
  ASSERT_TRUE(term.wait_for_output("shell$ ")) << term.shown();
  term.type(qvtest::quorvane_binary() + " auth configure-api-key\r");
  ASSERT_TRUE(term.wait_for_output("Enter an API key")) << term.shown();
  ASSERT_TRUE(term.wait_for_echo_off());
  term.type("key1\rls -la; echo typed-$((6*7))-ahead\r");
  ASSERT_TRUE(term.wait_for_output_after("Enter an API key", "shell$ ")) << term.shown();
  term.type("echo \"program $?\"; exit\r");
  const int status = term.wait_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << term.shown();
  EXPECT_THAT(term.shown(), HasSubstr("program 0"));
  EXPECT_THAT(term.shown(), Not(HasSubstr("typed-42-ahead")));
  EXPECT_EQ(saved_key(home), "key1");
}

// ---- auth info ----

constexpr char kMe[] =
    R"({"email":"ada@example.test","emailVerified":true,"orgId":"org-1","orgSlug":"acme","admin":false})";

std::string me_table() {
  static constexpr std::array<std::string_view, 5> headers = {"Email", "Email verified", "Org ID", "Org Slug", "Admin"};
  std::string table;
  EXPECT_TRUE(
      output::render_table_at(table, headers, {{"ada@example.test", "true", "org-1", "acme", "false"}}, std::nullopt)
          .ok());
  return table;
}

struct InfoFixture {
  qvtest::FakePlatform platform;
  TempDir home;
  qvtest::RunResult run(const std::string& config, std::map<std::string, std::string> env = {}) {
    if (!config.empty()) home.write(".quorvanerc", "base_url: " + platform.base_url() + "\n" + config);
    RunOptions o;
    o.home = home.path();
    o.args = {"auth", "info"};
    o.env = std::move(env);
    if (config.empty()) o.env["QUORVANE_BASE_URL"] = platform.base_url();
    return qvtest::run_quorvane(o);
  }
};

TEST(AuthInfoE2e, SessionTokenShowsTheUser) {
  InfoFixture f;
  f.platform.on("GET", "/v1/me", Reply::json(200, kMe));
  auto r = f.run("auth_type: 1\nbearer_token: tok-session\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Authenticated with session token\n" + me_table());
  EXPECT_EQ(r.err, "");
  auto requests = f.platform.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/me");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-session");
}

TEST(AuthInfoE2e, ApiKeyAnswers) {
  const std::string member_required = R"({"error":"an API key cannot do this","code":"MemberCredentialRequired"})";
  struct Case {
    const char* config;
    Reply reply;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"auth_type: 2\nbearer_token: key-1\n", Reply::json(200, kMe), 0,
       "Authenticated with personal access token\n" + me_table(), ""},
      {"auth_type: 2\nbearer_token: key-1\n", Reply::json(404, member_required), 0, "Authenticated with API key\n", ""},
      {"auth_type: 2\nbearer_token: key-1\n", Reply::json(403, member_required), 0, "Authenticated with API key\n", ""},
      {"auth_type: 1\nbearer_token: tok-1\n", Reply::json(404, member_required), 1, "",
       "Info command failed: an API key cannot do this\n"},
      {"auth_type: 2\nbearer_token: key-1\n", Reply::json(403, R"({"error":"no"})"), 1, "",
       "Info command failed: no\n"},
      {"auth_type: 1\nbearer_token: tok-1\n", Reply::empty(401), 1, "",
       "Info command failed: forbidden: have you signed in with `quorvane auth login`?\n"},
  };
  for (const Case& c : cases) {
    InfoFixture f;
    f.platform.on("GET", "/v1/me", c.reply);
    auto r = f.run(c.config);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.config << c.reply.body;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(AuthInfoE2e, WithoutACredentialNothingIsSent) {
  const std::string not_signed_in =
      "Not signed in. Run `quorvane auth login` or `quorvane auth configure-api-key` to continue.\n";
  for (const char* config : {"auth_type: 1\n", "auth_type: 1\nbearer_token: ''\n"}) {
    InfoFixture f;
    auto r = f.run(config);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, not_signed_in);
    EXPECT_TRUE(f.platform.requests().empty());
  }
}

TEST(AuthInfoE2e, EnvironmentTokenIsUsed) {
  InfoFixture f;
  f.platform.on("GET", "/v1/me", Reply::json(200, kMe));
  auto r = f.run("", {{"QUORVANE_BEARER_TOKEN", "tok-env"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Authenticated with session token\n" + me_table());
  auto requests = f.platform.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-env");
}

// ---- auth login ----

struct LoginFixture {
  qvtest::FakePlatform platform;
  TempDir home;
  TempDir bin;
  LoginFixture() {
    bin.write("open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + bin.file("opened") + "\"\n");
    ::chmod(bin.file("open").c_str(), 0755);
    platform.on("POST", "/v1/auth/device-code",
                Reply::json(200, R"({"deviceCode":"dc","userCode":"WXYZ-1234","expiresIn":600,)"
                                 R"("interval":1,"verificationUriComplete":"https://id.example.test/a?c=WXYZ-1234"})"));
  }
  RunOptions options() {
    RunOptions o;
    o.home = home.path();
    o.args = {"auth", "login", "--base-url", platform.base_url()};
    o.env["PATH"] = bin.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    return o;
  }
};

TEST(AuthLoginE2e, SignsInAndSavesTheSession) {
  LoginFixture f;
  f.home.write(".quorvanerc", "default_project_id: p-1\n");
  // Approve only once the stand-in browser has run: the login ends it when polling stops.
  f.platform.on("POST", "/v1/auth/token", [&f](const qvtest::RecordedRequest&) {
    for (int i = 0; i < 500 && !f.bin.read("opened"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Reply::json(200, R"({"idToken":"id-s3cret"})");
  });
  f.platform.on("POST", "/v1/signin", Reply::json(200, R"({"bearerToken":"bearer-s3cret"})"));
  RunOptions o = f.options();
  o.args.insert(o.args.begin(), "--debug");
  auto r = qvtest::run_quorvane(o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "If no window opens, copy/paste the following link into your browser:\n\n"
            "https://id.example.test/a?c=WXYZ-1234\n\n"
            "Verify this code and click 'Authorize' to complete login:  WXYZ-1234\n");
  EXPECT_THAT(r.err, HasSubstr("[DEBUG] POST " + f.platform.base_url() + "/v1/signin -> 200 OK ("));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("s3cret")));
  EXPECT_EQ(f.home.read(".quorvanerc"), "default_project_id: p-1\nauth_type: 1\nbase_url: " + f.platform.base_url() +
                                            "\nbearer_token: bearer-s3cret\n");
  EXPECT_EQ(file_mode(f.home.file(".quorvanerc")), 0600);
  EXPECT_EQ(f.bin.read("opened"), "https://id.example.test/a?c=WXYZ-1234\n");
}

TEST(AuthLoginE2e, CtrlCWhilePollingEndsWith130AndChangesNothing) {
  LoginFixture f;
  f.home.write(".quorvanerc", "auth_type: 2\nbearer_token: old\n");
  f.platform.on("POST", "/v1/auth/token", Reply::empty(403));
  RunOptions o = f.options();
  o.sigint_when_output_contains = "complete login:";
  o.sigint_count = 2;
  auto r = qvtest::run_quorvane(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 130);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(f.home.read(".quorvanerc"), "auth_type: 2\nbearer_token: old\n");
  EXPECT_EQ(f.platform.count("POST", "/v1/signin"), 0u);
}

// Standard output a pipe that nobody reads and that is full already: the instructions wait for room,
// and Ctrl-C then ends the login as it ends any wait, with 130 and no line of its own.
TEST(AuthLoginE2e, CtrlCWhileTheInstructionsWaitForRoomEndsWith130) {
  LoginFixture f;
  f.platform.on("POST", "/v1/auth/token", Reply::empty(403));
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  while (::write(out[1], block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(::fcntl(out[1], F_SETFL, 0), 0);
  RunOptions o = f.options();
  o.stdout_fd = out[1];
  // The browser starts once the device code has come, just before the instructions are written.
  o.sigint_when_output_contains = "";
  o.sigint_also_when = [&f] { return f.bin.read("opened").has_value(); };
  auto r = qvtest::run_quorvane(o);
  ::close(out[0]);
  ::close(out[1]);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 130);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(f.platform.count("POST", "/v1/auth/token"), 0u);
}

}  // namespace
