/*
 * Exercises the way from raw arguments to written output: the parser's argument list, the write of
 * an Outcome and its exit code, root help, exceptions thrown by a command, and the project-scope
 * debug line. Most cases call the function directly with in-memory or failing writers. The
 * secret-token cases run whole commands against a canned platform reply, and the scope cases walk
 * the real command tree and compare it with a table kept here. ThrowingGroup takes its exception
 * from a static, which has to be set before dispatch runs.
 */
#include "shell/dispatch.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include "cli/args.h"
#include "lib.h"
#include "shell/project_scope_line.h"
#include "shell/registry.h"
#include "support/group_test.h"

namespace cli {
namespace {

// Only the one "help" that touches "--help" goes, so "help help --help" keeps its first "help".
// The match is exact: "Help" stays, and "-h" does not trigger the removal.
TEST(ParserArguments, DropsHelpRightBeforeDashDashHelp) {
  using V = std::vector<std::string>;
  // Each pair is the given list and the wanted one. The last row carries the byte 0xFF, which is
  // never valid UTF-8, to show that arguments are neither checked nor re-encoded.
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

// A writer that fails with a chosen error after taking nothing, or (`at_flush`) when the bytes it
// took are flushed.
class FailingWriter final : public OutputWriter {
 public:
  // Without `at_flush` the error comes from write_all and flush succeeds; with it the two swap, so
  // a test sees exactly one point of failure.
  explicit FailingWriter(std::errc e, bool at_flush = false) : e_(e), at_flush_(at_flush) {}
  qv::Result<void, std::error_code> write_all(std::string_view) override {
    // Claims success, as a buffered stream does when it has accepted bytes it cannot deliver
    // later.
    if (at_flush_) return {};
    return qv::fail(std::make_error_code(e_));
  }
  qv::Result<void, std::error_code> flush() override {
    if (at_flush_) return qv::fail(std::make_error_code(e_));
    return {};
  }

 private:
  std::errc e_;
  bool at_flush_;
};

// Both writers accept everything here, so the 1 that comes back is the Outcome's own code and not
// the sign of a failed write.
TEST(WriteOutcome, StdoutThenStderrAndTheCode) {
  StringWriter out;
  StringWriter err;
  EXPECT_EQ(lib::write_outcome(Outcome{"data\n", "note\n", 1}, out, err), 1);
  EXPECT_EQ(out.text, "data\n");
  EXPECT_EQ(err.text, "note\n");
}

// A reader that leaves early, as `head` does, is no failure of the command: code 0 stands and the
// hint still reaches stderr.
TEST(WriteOutcome, BrokenPipeIsSilentAndKeepsTheCommandsStderrAndCode) {
  FailingWriter out(std::errc::broken_pipe);
  StringWriter err;
  EXPECT_EQ(lib::write_outcome(Outcome{"data\n", "hint\n", 0}, out, err), 0);
  EXPECT_EQ(err.text, "hint\n");
}

// Here the command's code 0 turns into 1 and its hint is lost to the failure line. The wording and
// the number 28 are the system's own for this error, so the expected text belongs to a Unix-like
// platform.
TEST(WriteOutcome, OtherStdoutFailureReplacesStderrAndGivesOne) {
  FailingWriter out(std::errc::no_space_on_device);
  StringWriter err;
  EXPECT_EQ(lib::write_outcome(Outcome{"data\n", "hint\n", 0}, out, err), 1);
  EXPECT_EQ(err.text, "failed to write stdout: No space left on device (os error 28)\n");
}

// Adds nothing to the base class, which supplies `h`; it gives these cases a suite name of their
// own.
class ShownOnceTest : public qvtest::GroupTest {};

// Every command that shows a secret once: a stdout that takes the record gets the note after it; a
// stdout that fails in any way, a reader gone included, gives exit 1 and the line naming the token
// to delete in place of the note.
TEST_F(ShownOnceTest, AStdoutThatCannotTakeTheSecretNamesTheTokenToDelete) {
  const struct {
    std::vector<std::string> args;
    const char* path;
    const char* reply;
    const char* out;
    const char* note;
    const char* lost;  // REASON stands for why the write failed
  } cases[] = {
      {{"device-tokens", "add", "--format", "csv"},
       "/v1/device-tokens",
       R"({"id":"t9","projectId":"p","enabled":true,"preapproved":false,"createdAt":"c","token":"qvdt_S"})",
       "ID,Device ID,Project ID,Enabled,Preapproved,Created At,Token\nt9,,p,true,false,c,qvdt_S\n",
       "Device token created: t9\nStore the token now; it is not shown again.\n",
       "Device token t9 was created, but its value was not delivered: REASON. Delete it with "
       "`quorvane device-tokens delete t9` and try again.\n"},
      {{"site-tokens", "add", "--site-id", "s1", "--format", "json"},
       "/v1/site-tokens",
       R"({"id":"t\u001b]9","siteId":"s1","createdAt":"c","token":"qvst_S"})",
       "{\"id\":\"t\\u001b]9\",\"siteId\":\"s1\",\"createdAt\":\"c\",\"token\":\"qvst_S\"}\n",
       "Site token created. Save the token now; it is not shown again.\n",
       "Site token t\\u{1b}]9 was created, but its value was not delivered: REASON. Delete it with "
       "`quorvane site-tokens delete 't\\u{1b}]9'` and try again.\n"},
      {{"site-notification-tokens", "add", "--site-id", "s1", "--format", "csv"},
       "/v1/site-inbox-notification-tokens",
       R"({"id":"n9","siteId":"s1","createdAt":"c","token":"qvsbn_S"})",
       "ID,Site ID,Created At,Token\nn9,s1,c,qvsbn_S\n",
       "Site notification token created. Save the token now; it is not shown again.\n",
       "Site notification token n9 was created, but its value was not delivered: REASON. Delete it with "
       "`quorvane site-notification-tokens delete n9` and try again.\n"},
  };
  // Covers an error at the write and one at the flush. Unlike in the plain WriteOutcome case, a
  // broken pipe is reported here, since the secret it swallowed cannot be shown again.
  const struct {
    std::errc error;
    bool at_flush;
    std::string reason;
  } failures[] = {
      {std::errc::broken_pipe, false, "Broken pipe (os error 32)"},
      {std::errc::no_space_on_device, false, "No space left on device (os error 28)"},
      {std::errc::broken_pipe, true, "Broken pipe (os error 32)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    h.platform.clear();
    h.platform.on("POST", c.path, qvtest::Reply::json(200, c.reply));
    // The harness is given the address of the writer, so the writer has to outlive the run. The
    // loop below puts a failing one in its place before each further run.
    StringWriter taken;
    h.stdout_writer = &taken;
    qvtest::CommandRun run = h.run(c.args);
    EXPECT_EQ(run.written_code, 0);
    EXPECT_EQ(taken.text, c.out);
    EXPECT_EQ(run.written_err, c.note);
    for (const auto& [error, at_flush, reason] : failures) {
      SCOPED_TRACE(reason + (at_flush ? " at flush" : ""));
      FailingWriter failing(error, at_flush);
      h.stdout_writer = &failing;
      run = h.run(c.args);
      // Exactly one request shows that the failed output led neither to a second creation nor to
      // an automatic delete; the user is told to delete the token instead.
      ASSERT_EQ(run.requests.size(), 1u);
      EXPECT_EQ(run.written_code, 1);
      std::string lost = c.lost;
      // The 6 is the length of "REASON". Each row's `lost` text must contain that word, because
      // replace throws when find returns npos.
      lost.replace(lost.find("REASON"), 6, reason);
      EXPECT_EQ(run.written_err, lost);
    }
  }
}

TEST(Dispatch, RootHelpHasOneExtraNewline) {
  const Outcome help = root_help_outcome();
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.stderr_text.empty());
  ASSERT_GE(help.stdout_text.size(), 2u);
  EXPECT_EQ(help.stdout_text.substr(help.stdout_text.size() - 2), "\n\n");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check.
  EXPECT_EQ(help.stdout_text.rfind("Command line client for the Quorvane data platform\n\n", 0), 0u);

  // Descriptor -1 is never open, so these help paths have to work without reading any input.
  FdReader in(-1);
  StringWriter out;
  const Outcome none = dispatch({}, in, out);
  EXPECT_EQ(none.stdout_text, help.stdout_text);
  // An empty command line gives the same text as root_help_outcome, but an explicit --help ends
  // one "\n" earlier, hence the one added here.
  const Outcome flag = dispatch({"--help"}, in, out);
  EXPECT_EQ(flag.stdout_text + "\n", help.stdout_text);
}

// A command that writes a line and then throws what it was made with.
class ThrowingGroup final : public CommandGroup {
 public:
  // Static because the table's factory takes no arguments and captures nothing, which leaves no
  // other way to hand a new group its exception.
  static inline std::function<void()> thrower;
  void add_to(CLI::App&) override {}
  Outcome run(const Context&) override { return Outcome::success(); }
  std::optional<Outcome> run_local(const LocalContext& ctx) override {
    (void)ctx.out.write_all("partial\n");
    // Throws after output has already gone to the stream, so the test can tell written text from
    // the text of the Outcome.
    thrower();
    return Outcome::success("unreached\n");
  }
};

TEST(Dispatch, AnExceptionFromTheCommandEndsItWithAFailureLine) {
  constexpr TopLevelCommand kTable[] = {
      {"boom", "Throws", "", [] { return std::unique_ptr<CommandGroup>(std::make_unique<ThrowingGroup>()); }},
  };
  const struct {
    std::function<void()> thrower;
    const char* err;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, "Error: out of memory\n"},
      {[] { throw std::runtime_error("disk \x1b]0;gone"); }, "Error: disk \\u{1b}]0;gone\n"},
  };
  for (const auto& c : cases) {
    ThrowingGroup::thrower = c.thrower;
    FdReader in(-1);
    StringWriter out;
    StringWriter err;
    // Passing kTable in place of the registry is what makes "boom" a known command.
    const Outcome outcome = dispatch({"boom"}, Host{in, out, err, {}, {}}, kTable);
    EXPECT_EQ(out.text, "partial\n");
    EXPECT_EQ(outcome.stdout_text, "");
    EXPECT_EQ(outcome.stderr_text, c.err);
    EXPECT_EQ(outcome.exit_code, 1);
  }
}

TEST(ProjectScope, LineSourcesInOrder) {
  // A null `project_id` stands for an option that was not given, and "" for one given with an
  // empty value. The first falls back to the default; the second gives "unscoped" with
  // --project-id as its source, even though the default is d1.
  auto line = [](const char* project_id, bool without, const char* id, const char* source, bool no_line = false) {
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
  EXPECT_EQ(line("", false, "d1", "default_project_id"), "[DEBUG] Project scope: unscoped (source: --project-id)\n");
  EXPECT_EQ(line("p1", true, "d1", "default_project_id"),
            "[DEBUG] Project scope: unscoped (source: --without-project)\n");
  EXPECT_EQ(line(nullptr, false, "d1", "default_project_id", true), std::nullopt);
}

// Every command that writes the project-scope line, by path. A group that is built must declare
// exactly these as project-scoped; groups not built yet are skipped until they land.
constexpr std::string_view kScopedCommands[] = {
    "attachments list",
    "automations add",
    "automations list",
    "automations runs list",
    "coverage list",
    "datasets add",
    "datasets list",
    "device-tokens add",
    "devices add",
    "devices delete",
    "devices edit",
    "devices get",
    "devices list",
    "devices property-intervals get",
    "devices property-intervals list",
    "devices property-intervals update",
    "episodes add",
    "episodes list",
    "events add",
    "events list",
    "export",
    "import-errors list",
    "pending-imports list",
    "recordings list",
    "sessions add",
    "sessions delete",
    "sessions edit",
    "sessions get",
    "sessions list",
    "sessions recordings add",
    "sessions recordings list",
    "sessions recordings remove",
    "topics list",
    "upload",
};

// Walks depth first and records each command that has no subcommands, under its names joined by
// spaces, such as "sessions recordings add". The recorded pointers refer into the tree, which must
// outlive `out`.
void collect_leaves(const CLI::App& app, const std::string& path,
                    std::vector<std::pair<std::string, const CLI::App*>>& out) {
  // With a filter, CLI11 returns the declared subcommands, parsed or not. Help commands are left
  // out so that they are neither recorded as leaves nor keep a command from being one.
  const auto subs = app.get_subcommands([](const CLI::App* a) { return !is_help_command(*a); });
  if (subs.empty()) out.emplace_back(path, &app);
  for (const CLI::App* sub : subs) collect_leaves(*sub, path + " " + sub->get_name(), out);
}

// Works in both directions for each leaf found: a scoped command that is not in the list fails,
// and so does a listed one that does not declare itself scoped.
TEST(ProjectScope, DeclaredScopesMatchTheCommandsThatLogThem) {
  CommandTree tree;
  std::size_t built = 0;
  for (const TopLevelCommand& top : top_level_commands()) {
    // A row without a factory has no subtree to inspect.
    if (top.make == nullptr) continue;
    const CLI::App* cmd = tree.root().get_subcommand(std::string(top.name));
    std::vector<std::pair<std::string, const CLI::App*>> leaves;
    collect_leaves(*cmd, std::string(top.name), leaves);
    for (const auto& [path, leaf] : leaves) {
      const bool listed =
          std::find(std::begin(kScopedCommands), std::end(kScopedCommands), path) != std::end(kScopedCommands);
      EXPECT_EQ(is_project_scoped(*leaf), listed) << path;
      ++built;
    }
  }
  // Counts leaves, not groups, and keeps the test from passing when the walk found nothing to
  // compare.
  EXPECT_GT(built, 0u);
}

// The path holds command names only: neither the global --debug nor the positional project-id gets
// into it.
TEST(ProjectScope, ParsedCommandCarriesItsPath) {
  CommandTree tree;
  auto parsed = tree.parse({"quorvane", "--debug", "config", "get", "project-id"});
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().command->path, (std::vector<std::string>{"config", "get"}));
  // A tree of its own keeps this parse apart from the results of the first.
  CommandTree t2;
  auto version = t2.parse({"quorvane", "version"});
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version.value().command->path, std::vector<std::string>{"version"});
}

}  // namespace
}  // namespace cli
