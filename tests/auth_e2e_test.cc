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

// A program with a pseudo-terminal as its standard input, output and error (the built program
// unless `argv` names another). `typed_ahead` is typed before the program starts, and the terminal
// has taken all of it in (its echo is shown) by then.
class TerminalRun {
 public:
  TerminalRun(const std::string& home, std::vector<std::string> args, const std::string& typed_ahead = "",
              std::vector<std::string> argv_s = {}, std::vector<std::string> more_env = {}) {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    struct termios t {};
    tcgetattr(slave_, &t);
    t.c_lflag |= ECHO | ICANON;
    tcsetattr(slave_, TCSANOW, &t);
    tcgetattr(slave_, &started_);
    if (!typed_ahead.empty()) {
      type(typed_ahead);
      std::string visible;
      for (char c : typed_ahead) {
        if (c == '\n') visible += "\r\n";
        if (static_cast<unsigned char>(c) >= ' ') visible += c;
      }
      EXPECT_TRUE(wait_for_output(visible)) << shown_;
    }
    if (argv_s.empty()) argv_s = {qvtest::quorvane_binary()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s = {"HOME=" + home,
                                      std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "")};
    env_s.insert(env_s.end(), more_env.begin(), more_env.end());
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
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
    close(master_);
    close(slave_);
  }

  // Reads what the terminal shows until `text` appears (or 10 s pass).
  bool wait_for_output(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown_.find(text) == std::string::npos) {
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
  void type(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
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
  // What waits in the terminal's input for the next program to read, unfinished line included.
  std::string pending_input() { return qvtest::pending_terminal_input(slave_).value_or(""); }

 private:
  void drain(int timeout_ms) {
    struct pollfd p {
      master_, POLLIN, 0
    };
    while (poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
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

// However the prompt ends without its line, nothing typed is left in the terminal for the shell to
// read next; what is typed after the key's Enter is the shell's.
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
      {"Enter, more behind", "qvk_key\nls\n", "", 0, 0, std::string("qvk_key"), "ls\n"},
      {"Enter at the prompt, more behind", "", "qvk_key\nls\n", 0, 0, std::string("qvk_key"), "ls\n"},
      // The unfinished line typed before the prompt is the start of the key, and can be erased.
      {"erase into what was typed ahead", "qvk_ab", "c\x7f\x7f\x7fz\n", 0, 0, std::string("qvk_z"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    TerminalRun term(home.path(), {"auth", "configure-api-key"}, c.typed_ahead);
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

// The terminal's line mode keeps at most 4,095 bytes of a line; the prompt reads past that, typed or
// pasted, with the line edited as the line mode would, up to the key's limit.
TEST(ConfigureApiKeyE2e, TypedKeyIsSavedWholePastTheTerminalsLineLimit) {
  const std::string too_long = "failed to read input: the API key is longer than 16384 bytes\n";
  auto key_of = [](std::size_t size) {
    std::string key = "qvk_";
    while (key.size() < size) key += static_cast<char>('a' + key.size() % 26);
    return key;
  };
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
      {"past the limit, erased back below it", key_of(16390) + std::string(100, '\x7f') + "\r", true, 1, too_long,
       std::nullopt},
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
    auto saved = home.read(".quorvanerc");
    if (c.saved_key) {
      ASSERT_TRUE(saved.has_value());
      const std::size_t at = saved->find("bearer_token: ");
      ASSERT_NE(at, std::string::npos);
      const std::string token = saved->substr(at + 14, saved->find('\n', at) - at - 14);
      EXPECT_EQ(token.size(), c.saved_key->size());
      EXPECT_TRUE(token == *c.saved_key) << "the saved key differs";
    } else {
      EXPECT_FALSE(saved.has_value());
    }
  }
}

// Typed in an interactive shell: a key longer than a kilobyte, Ctrl-Z, `fg`, then the rest of it.
// While the program is stopped, no byte of the key is left for the shell to read and run.
TEST(ConfigureApiKeyE2e, CtrlZInALongKeyKeepsAllOfItFromTheShell) {
  TempDir home;
  TerminalRun term(home.path(), {"--norc", "--noprofile", "--noediting", "-i"}, "", {"/bin/bash"},
                   {"PS1=shell$ ", "HISTFILE=/dev/null", "TERM=dumb"});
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

}  // namespace
