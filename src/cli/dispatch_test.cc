/*
 * Checks the way from raw arguments to written output: the argument list handed to the parser, the
 * writing of an outcome, the root help and the project-scope debug line. Standard output is
 * replaced by writers that collect or fail, while standard error goes through a real pipe, because
 * write_outcome takes a descriptor for it. The scope cases call the line builder directly with
 * made-up values, and a last test checks the command path that a parse reports.
 */
#include "cli/dispatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/router.h"
#include "lib.h"

namespace cli {
namespace {

TEST(ParserArguments, DropsHelpRightBeforeDashDashHelp) {
  using V = std::vector<std::string>;
  // Each result starts with the program name. Just one exact, lower-case `help` directly before
  // `--help` goes: `help help --help` keeps its first `help`, while `Help --help`, `help -h` and
  // `--help help` stay whole. The byte 0xFF shows that arguments need not be UTF-8.
  const std::vector<std::pair<V, V>> cases = {
      {{}, {"quorvane"}},
      {{"help", "--help"}, {"quorvane", "--help"}},
      {{"episodes", "help", "--help"}, {"quorvane", "episodes", "--help"}},
      {{"help", "help", "--help"}, {"quorvane", "help", "--help"}},
      {{"help"}, {"quorvane", "help"}},
      {{"help", "episodes"}, {"quorvane", "help", "episodes"}},
      {{"Help", "--help"}, {"quorvane", "Help", "--help"}},
      {{"help", "-h"}, {"quorvane", "help", "-h"}},
      {{"--help", "help"}, {"quorvane", "--help", "help"}},
      {{"a\xFF", "help"}, {"quorvane", "a\xFF", "help"}},
  };
  for (const auto& [given, want] : cases) EXPECT_EQ(parser_arguments(given), want);
}

// A writer that fails with a chosen error after taking nothing.
class FailingWriter final : public OutputWriter {
 public:
  explicit FailingWriter(std::errc e) : e_(e) {}
  qv::Result<void, std::error_code> write_all(std::string_view) override {
    return qv::fail(std::make_error_code(e_));
  }
  // Flushing succeeds, so the chosen error can come from write_all alone.
  qv::Result<void, std::error_code> flush() override { return {}; }

 private:
  std::errc e_;
};

class StringWriter final : public OutputWriter {
 public:
  qv::Result<void, std::error_code> write_all(std::string_view b) override {
    text.append(b);
    return {};
  }
  qv::Result<void, std::error_code> flush() override { return {}; }
  std::string text;
};

// Captures what is written to a descriptor through a pipe.
struct StderrPipe {
  int fds[2];
  StderrPipe() { EXPECT_EQ(::pipe(fds), 0); }
  // Closes the read end only; read_all closes the write end, so it has to be called exactly once
  // for each pipe.
  ~StderrPipe() { ::close(fds[0]); }
  // The write end is closed first: while it is open, read would wait for more instead of reporting
  // the end. Writing and reading happen on one thread, so the text must fit the pipe's buffer.
  std::string read_all() {
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
};

TEST(WriteOutcome, StdoutThenStderrAndTheCode) {
  StringWriter out;
  StderrPipe err;
  EXPECT_EQ(lib::write_outcome(Outcome{"data\n", "note\n", 1}, out, err.fds[1]), 1);
  EXPECT_EQ(out.text, "data\n");
  EXPECT_EQ(err.read_all(), "note\n");
}

// The outcome's own code 0 is returned although the write failed, and the hint still reaches
// standard error.
TEST(WriteOutcome, BrokenPipeIsSilentAndKeepsTheCommandsStderrAndCode) {
  FailingWriter out(std::errc::broken_pipe);
  StderrPipe err;
  EXPECT_EQ(lib::write_outcome(Outcome{"data\n", "hint\n", 0}, out, err.fds[1]), 0);
  EXPECT_EQ(err.read_all(), "hint\n");
}

// Here the outcome's code 0 becomes 1, and its hint is dropped in favour of the failure text.
TEST(WriteOutcome, OtherStdoutFailureReplacesStderrAndGivesOne) {
  FailingWriter out(std::errc::no_space_on_device);
  StderrPipe err;
  EXPECT_EQ(lib::write_outcome(Outcome{"data\n", "hint\n", 0}, out, err.fds[1]), 1);
  EXPECT_EQ(err.read_all(), "failed to write stdout: No space left on device (os error 28)\n");
}

TEST(Dispatch, RootHelpHasOneExtraNewline) {
  const Outcome help = root_help_outcome();
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.stderr_text.empty());
  ASSERT_GE(help.stdout_text.size(), 2u);
  // The text ends in two newlines: its own last one and the extra one.
  EXPECT_EQ(help.stdout_text.substr(help.stdout_text.size() - 2), "\n\n");
  EXPECT_EQ(help.stdout_text.rfind("Command line client for the Quorvane data platform\n\n", 0), 0u);

  // -1 is no open descriptor, so both calls must answer without any input.
  FdReader in(-1);
  StringWriter out;
  const Outcome none = dispatch({}, in, out);
  EXPECT_EQ(none.stdout_text, help.stdout_text);
  const Outcome flag = dispatch({"--help"}, in, out);
  // `--help` gives the same text with one newline fewer than a call without arguments.
  EXPECT_EQ(flag.stdout_text + "\n", help.stdout_text);
}

TEST(ProjectScope, LineSourcesInOrder) {
  // A null project_id means the option was not given, whereas "" means it was given empty; the two
  // lead to different lines. The id and source are the configured default and where it came from.
  auto line = [](const char* path, const char* project_id, bool without, const char* id,
                 const char* source, bool device = false) {
    ProjectScope scope;
    if (project_id != nullptr) scope.project_id = project_id;
    scope.without_project = without;
    scope.device_id_given = device;
    return project_scope_line(path, scope, id, source);
  };
  EXPECT_EQ(line("episodes list", nullptr, false, "", "none"),
            "[DEBUG] Project scope: unscoped (source: none)\n");
  EXPECT_EQ(line("devices property-intervals update", nullptr, false, "d1", "QUORVANE_DEFAULT_PROJECT_ID"),
            "[DEBUG] Project scope: d1 (source: QUORVANE_DEFAULT_PROJECT_ID)\n");
  EXPECT_EQ(line("upload", "p1", false, "d1", "default_project_id"),
            "[DEBUG] Project scope: p1 (source: --project-id)\n");
  // An empty --project-id still beats the default d1: the result is unscoped, with the option
  // named as its source.
  EXPECT_EQ(line("export", "", false, "d1", "default_project_id"),
            "[DEBUG] Project scope: unscoped (source: --project-id)\n");
  // The without-project flag wins even over a project id given beside it.
  EXPECT_EQ(line("pending-imports list", "p1", true, "d1", "default_project_id"),
            "[DEBUG] Project scope: unscoped (source: --without-project)\n");
  // The device decides the project of a device token unless a project is named too.
  EXPECT_EQ(line("device-tokens add", nullptr, false, "d1", "default_project_id", true), std::nullopt);
  // Naming p2 brings the line back although a device id is given.
  EXPECT_EQ(line("device-tokens add", "p2", false, "d1", "default_project_id", true),
            "[DEBUG] Project scope: p2 (source: --project-id)\n");
  EXPECT_EQ(line("device-tokens add", nullptr, false, "d1", "default_project_id"),
            "[DEBUG] Project scope: d1 (source: default_project_id)\n");
  // Commands whose project option names the project to act on write nothing.
  for (const char* path : {"sites list", "projects list", "org-members list", "episodes get",
                           "device-tokens list", "sessions", "devices property-intervals"}) {
    // The whole path counts: `devices property-intervals` writes nothing, while `devices
    // property-intervals update` above does, and --project-id p1 changes nothing here.
    EXPECT_EQ(line(path, "p1", false, "d1", "default_project_id"), std::nullopt) << path;
  }
}

TEST(ProjectScope, ParsedCommandCarriesItsPath) {
  CommandTree tree;
  auto parsed = tree.parse({"quorvane", "--debug", "config", "get", "project-id"});
  ASSERT_TRUE(parsed.ok());
  // The path holds command names only: neither the --debug flag before them nor the positional
  // `project-id` after them is part of it.
  EXPECT_EQ(parsed.value().command->path, (std::vector<std::string>{"config", "get"}));
  CommandTree t2;
  auto version = t2.parse({"quorvane", "version"});
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version.value().command->path, std::vector<std::string>{"version"});
}

}  // namespace
}  // namespace cli
