// The built binary: where help, errors and version go, and with which exit codes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/binary_driver.h"
#include "support/command_names.h"

namespace {

using qvtest::run_quorvane;
using qvtest::RunOptions;
using qvtest::RunResult;

// Checks which stream each kind of text goes to, with which exit code, and what happens when
// standard output cannot be written. Help that is asked for goes to stdout with 0, while a command
// group called without its subcommand writes to stderr with 1. Most tests use run(), which
// captures both streams. The write tests use run_with_stdout() instead, which forks and executes
// the binary itself so that the caller can supply a full device or a pipe without a reader as
// standard output.
RunResult run(std::vector<std::string> args) {
  RunOptions o;
  o.args = std::move(args);
  return run_quorvane(o);
}

// With position 0, rfind tries a match only at the start, so it does not scan the string; an s
// shorter than the prefix gives false.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(CliHelp, StreamsAndExitCodes) {
  enum Stream { kOut, kErr };
  struct Case {
    std::vector<std::string> args;
    Stream stream;
    int exit_code;
    // Just the beginning of the used stream has to match, so help text may grow after it. An
    // expected text that ends in a newline still pins that line completely.
    std::string starts;
  };
  const std::string root =
      "Command line client for the Quorvane data platform\n\nUsage: quorvane [OPTIONS] [COMMAND]\n";
  const std::vector<Case> cases = {
      {{"--help"}, kOut, 0, root},
      {{"-h"}, kOut, 0, root},
      {{"help"}, kOut, 0, root},
      {{"help", "config"}, kOut, 0, "Manage CLI configuration values\n\nUsage: quorvane config [OPTIONS] <COMMAND>\n"},
      {{"config", "help", "get"}, kOut, 0, "Get a configuration value. QUORVANE_DEFAULT_PROJECT_ID"},
      {{"help", "help", "--help"},
       kOut,
       0,
       "Show the help of this command or of the given subcommand\n\nUsage: quorvane help"},
      {{"config"}, kErr, 1, "Manage CLI configuration values\n\nUsage: quorvane config [OPTIONS] <COMMAND>\n"},
      {{"auth"}, kErr, 1, "Manage authentication\n\nUsage: quorvane auth [OPTIONS] <COMMAND>\n"},
      {{"completion"},
       kErr,
       1,
       "Generate a shell completion script\n\nUsage: quorvane completion [OPTIONS] <COMMAND>\n"},
      {{"--debug", "config"}, kErr, 1, "Manage CLI configuration values\n"},
      {{"config", "--debug"}, kErr, 1, "'quorvane config' requires a subcommand\n"},
      {{"--version"}, kErr, 1, "The following argument was not expected: --version\n"},
      {{"config", "get", "project-id", "--version"}, kErr, 1, "The following argument was not expected: --version\n"},
      {{"--debug", "false", "version"}, kErr, 1, "The following argument was not expected: false\n"},
      {{"--debug=yes", "version"},
       kErr,
       1,
       "invalid value \"yes\" for '--debug[=<DEBUG>]': invalid boolean value: \"yes\"\n"},
      {{"--debug=tRUE", "version"},
       kErr,
       1,
       "invalid value \"tRUE\" for '--debug[=<DEBUG>]': invalid boolean value: \"tRUE\"\n"},
      {{"frobnicate"}, kErr, 1, "The following argument was not expected: frobnicate\n"},
      {{"config", "get", "PROJECT-ID"},
       kErr,
       1,
       "invalid value \"PROJECT-ID\" for '<KEY>': possible values: project-id\n"},
      {{"config", "set", "project-id"}, kErr, 1, "VALUE is required\n"},
      {{"config", "set", "project-id", "-x"}, kErr, 1, "The following argument was not expected: -x\n"},
      {{"frob\xff\x1b[2J"}, kErr, 1, "The following argument was not expected: \"frob\\x{ff}\\u{1b}[2J\"\n"},
      {{"version", "ok", "\xc3"}, kErr, 1, "The following arguments were not expected: ok \"\\x{c3}\"\n"},
      {{"sites"}, kErr, 1, "List and manage sites\n\nUsage: quorvane sites [OPTIONS] <COMMAND>\n"},
      {{"sites", "ingest-path-policy"},
       kErr,
       1,
       "Get or save a site's ingest path policy\n\nUsage: quorvane sites ingest-path-policy [OPTIONS] <COMMAND>\n"},
      {{"upload", "-h"}, kOut, 0, "Upload a local data file to Quorvane\n\nUsage: quorvane upload [OPTIONS] <FILE>\n"},
      {{"upload", "--help"},
       kOut,
       0,
       "Upload a local data file to Quorvane. On success, prints the upload request ID to stderr. The file is "
       "then imported in the background; see `pending-imports list`.\n\nUsage: quorvane upload"},
      {{"automations", "-h"}, kOut, 0, "List, manage, and run automations (beta)\n\nUsage:"},
      {{"automations", "--help"},
       kOut,
       0,
       "Automations run an AI agent on your data on a schedule, when an event occurs, or on demand. Each "
       "automation acts as its owner, with the owner's access to data in the automation's project.\n\nSigned-in "
       "members"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    const std::string& used = c.stream == kOut ? r.out : r.err;
    // The other stream must stay empty, so text printed to both streams fails the case too.
    const std::string& unused = c.stream == kOut ? r.err : r.out;
    EXPECT_TRUE(starts_with(used, c.starts)) << used;
    EXPECT_EQ(unused, "");
  }
}

TEST(CliHelp, RootHelpForms) {
  const RunResult bare = run({});
  const RunResult flag = run({"--help"});
  const RunResult help_help = run({"help", "--help"});
  EXPECT_EQ(bare.exit_code, 0);
  // Without arguments the same help is printed with one more newline at the end, and the run still
  // counts as a success.
  EXPECT_EQ(bare.out, flag.out + "\n");
  EXPECT_EQ(help_help.out, flag.out);
  EXPECT_EQ(help_help.exit_code, 0);
  // Every top-level command is listed, in declaration order.
  std::size_t at = 0;
  for (const std::string& name : qvtest::kTopLevelCommands) {
    // Searching on from the previous match enforces the order. The newline, two spaces and
    // trailing space around the name keep it from matching inside a description or as part of a
    // longer name.
    const std::size_t next = flag.out.find(std::string("\n  ") + name + " ", at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
}

TEST(CliVersion, PrintsTheVersion) {
  const RunResult r = run({"version"});
  EXPECT_EQ(r.out, "v2.2.0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

// Runs the binary with its standard output on `stdout_fd`; returns the exit code and stderr.
std::pair<int, std::string> run_with_stdout(int stdout_fd, const std::vector<std::string>& args,
                                            const std::vector<std::string>& extra_env = {}) {
  int err[2];
  EXPECT_EQ(::pipe(err), 0);
  qvtest::TempDir home;
  // execve receives exactly this list, so no variable of the test's own environment can change the
  // result, and the fresh HOME holds no config file.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home.path()};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  const pid_t pid = ::fork();
  // The child ends in execve or, if that fails, in _exit(127), so it does not return into the test
  // or run the destructor that belongs to the parent's home.
  if (pid == 0) {
    ::dup2(stdout_fd, 1);
    ::dup2(err[1], 2);
    // argv and envp hold only pointers into args and env, which therefore must stay unchanged
    // until execve. Both arrays have to end with a null pointer.
    std::vector<char*> argv = {const_cast<char*>(QV_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(QV_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  // The parent had to close its copy of the write end first, or read would never report end of
  // file. Reading comes before waitpid because a child with more stderr than the pipe holds would
  // otherwise block while the parent waits for it.
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, so death by SIGPIPE cannot pass for exit code 0.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(CliOutcomeWriting, FullDeviceFailsWithOne) {
  // /dev/full opens normally, but writes to it fail with ENOSPC, which is error 28 in the expected
  // message.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const auto [code, err] = run_with_stdout(full, {"version"});
  ::close(full);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "failed to write stdout: No space left on device (os error 28)\n");
}

TEST(CliOutcomeWriting, ClosedPipeIsSilentAndKeepsStderrAndCode) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);
  // The read end is already closed, so a write to p[1] raises SIGPIPE or, where that signal is
  // ignored, fails with EPIPE. Either way the run must still end with 0 and print nothing.
  const auto [code, err] = run_with_stdout(p[1], {"version"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, "");

  // A command with text for both streams still writes its stderr.
  const auto [code2, err2] = run_with_stdout(p[1], {"config", "get", "project-id"}, {"QUORVANE_DEFAULT_PROJECT_ID=p1"});
  ::close(p[1]);
  // The value p1 was lost with the closed pipe, yet the exit code stays that of a successful get.
  EXPECT_EQ(code2, 0);
  EXPECT_EQ(err2,
            "QUORVANE_DEFAULT_PROJECT_ID is set in the environment and takes precedence over project-id in "
            "the config file\n");
}

}  // namespace
