#include "shell/dispatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include "cli/args.h"
#include "shell/registry.h"
#include "shell/router.h"
#include "lib.h"

namespace cli {
namespace {

TEST(ParserArguments, DropsHelpRightBeforeDashDashHelp) {
  using V = std::vector<std::string>;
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
  qv::Result<void, std::error_code> flush() override { return {}; }

 private:
  std::errc e_;
};

// Captures what is written to a descriptor through a pipe.
struct StderrPipe {
  int fds[2];
  StderrPipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~StderrPipe() { ::close(fds[0]); }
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

TEST(WriteOutcome, BrokenPipeIsSilentAndKeepsTheCommandsStderrAndCode) {
  FailingWriter out(std::errc::broken_pipe);
  StderrPipe err;
  EXPECT_EQ(lib::write_outcome(Outcome{"data\n", "hint\n", 0}, out, err.fds[1]), 0);
  EXPECT_EQ(err.read_all(), "hint\n");
}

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
  EXPECT_EQ(help.stdout_text.substr(help.stdout_text.size() - 2), "\n\n");
  EXPECT_EQ(help.stdout_text.rfind("Command line client for the Quorvane data platform\n\n", 0), 0u);

  FdReader in(-1);
  StringWriter out;
  const Outcome none = dispatch({}, in, out);
  EXPECT_EQ(none.stdout_text, help.stdout_text);
  const Outcome flag = dispatch({"--help"}, in, out);
  EXPECT_EQ(flag.stdout_text + "\n", help.stdout_text);
}

TEST(ProjectScope, LineSourcesInOrder) {
  auto line = [](const char* project_id, bool without, const char* id, const char* source,
                 bool no_line = false) {
    ProjectScope scope;
    if (project_id != nullptr) scope.project_id = project_id;
    scope.without_project = without;
    scope.no_line = no_line;
    return project_scope_line(scope, id, source);
  };
  EXPECT_EQ(line(nullptr, false, "", "none"), "[DEBUG] Project scope: unscoped (source: none)\n");
  EXPECT_EQ(line(nullptr, false, "d1", "QUORVANE_DEFAULT_PROJECT_ID"),
            "[DEBUG] Project scope: d1 (source: QUORVANE_DEFAULT_PROJECT_ID)\n");
  EXPECT_EQ(line("p1", false, "d1", "default_project_id"), "[DEBUG] Project scope: p1 (source: --project-id)\n");
  EXPECT_EQ(line("", false, "d1", "default_project_id"),
            "[DEBUG] Project scope: unscoped (source: --project-id)\n");
  EXPECT_EQ(line("p1", true, "d1", "default_project_id"),
            "[DEBUG] Project scope: unscoped (source: --without-project)\n");
  EXPECT_EQ(line(nullptr, false, "d1", "default_project_id", true), std::nullopt);
}

// Every command that writes the project-scope line, by path. A group that is built must declare
// exactly these as project-scoped; groups not built yet are skipped until they land.
constexpr std::string_view kScopedCommands[] = {
    "attachments list", "automations add", "automations list", "automations runs list",
    "coverage list", "datasets add", "datasets list", "device-tokens add", "devices add",
    "devices delete", "devices edit", "devices get", "devices list",
    "devices property-intervals get", "devices property-intervals list",
    "devices property-intervals update", "episodes add", "episodes list", "events add",
    "events list", "export", "import-errors list", "pending-imports list", "recordings list",
    "sessions add", "sessions delete", "sessions edit", "sessions get", "sessions list",
    "sessions recordings add", "sessions recordings list", "sessions recordings remove",
    "topics list", "upload",
};

void collect_leaves(const CLI::App& app, const std::string& path,
                    std::vector<std::pair<std::string, const CLI::App*>>& out) {
  const auto subs = app.get_subcommands([](const CLI::App* a) { return !is_help_command(*a); });
  if (subs.empty()) out.emplace_back(path, &app);
  for (const CLI::App* sub : subs) collect_leaves(*sub, path + " " + sub->get_name(), out);
}

TEST(ProjectScope, DeclaredScopesMatchTheCommandsThatLogThem) {
  CommandTree tree;
  std::size_t built = 0;
  for (const TopLevelCommand& top : top_level_commands()) {
    if (top.make == nullptr) continue;
    const CLI::App* cmd = tree.root().get_subcommand(std::string(top.name));
    std::vector<std::pair<std::string, const CLI::App*>> leaves;
    collect_leaves(*cmd, std::string(top.name), leaves);
    for (const auto& [path, leaf] : leaves) {
      const bool listed = std::find(std::begin(kScopedCommands), std::end(kScopedCommands), path) !=
                          std::end(kScopedCommands);
      EXPECT_EQ(is_project_scoped(*leaf), listed) << path;
      ++built;
    }
  }
  EXPECT_GT(built, 0u);
}

TEST(ProjectScope, ParsedCommandCarriesItsPath) {
  CommandTree tree;
  auto parsed = tree.parse({"quorvane", "--debug", "config", "get", "project-id"});
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().command->path, (std::vector<std::string>{"config", "get"}));
  CommandTree t2;
  auto version = t2.parse({"quorvane", "version"});
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version.value().command->path, std::vector<std::string>{"version"});
}

}  // namespace
}  // namespace cli
