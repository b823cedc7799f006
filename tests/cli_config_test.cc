// `config get|set|unset` through the built binary on a temporary HOME.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/binary_driver.h"

namespace {

using qvtest::RunOptions;
using qvtest::RunResult;

// Runs the config commands and `auth configure-api-key` against a temporary home directory, then
// checks what was printed and what was left on disk: content, permission bits and links. Each test
// makes its own Home, whose run() points the child at that directory, so tests share no files.
// Runs within one test do share them, and a later command sees what an earlier one wrote, so the
// order of steps matters. expect() compares both streams and the exit code exactly; tests that
// need a looser match inspect the result themselves.
struct Home {
  qvtest::TempDir dir;
  RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
    RunOptions o;
    o.args = std::move(args);
    o.home = dir.path();
    o.env = std::move(env);
    return qvtest::run_quorvane(o);
  }
};

void expect(const RunResult& r, const std::string& out, const std::string& err, int code) {
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.exit_code, code);
}

TEST(CliConfig, RoundTrip) {
  Home home;
  expect(home.run({"config", "get", "project-id"}), "", "No value set for key 'project-id'\n", 1);
  // The blanks around the value are trimmed before it is stored, as both the message and the file
  // content below show.
  expect(home.run({"config", "set", "project-id", "  proj_7  "}), "", "Configuration updated: project-id = proj_7\n",
         0);
  EXPECT_EQ(home.dir.read(".quorvanerc"), "default_project_id: proj_7\n");
  struct stat st {};
  ASSERT_EQ(::stat(home.dir.file(".quorvanerc").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. A config file the command creates
  // itself starts out owner-only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  expect(home.run({"config", "get", "project-id"}), "proj_7\n", "", 0);
  expect(home.run({"config", "unset", "project-id"}), "", "Configuration removed: project-id\n", 0);
  // The first unset already removed the key, so repeating it is an error with exit code 1, not a
  // silent success.
  expect(home.run({"config", "unset", "project-id"}), "", "No value set for key 'project-id'\n", 1);
}

TEST(CliConfig, ExplicitConfigPathAndLegacyWarnings) {
  Home home;
  const std::string path = home.dir.file("other.yaml");
  expect(home.run({"config", "set", "project-id", "p", "--config", path}, {{"BASE_URL", "x"}}), "",
         "warning: BASE_URL is ignored; set QUORVANE_BASE_URL instead\n"
         "Configuration updated: project-id = p\n",
         0);
  EXPECT_EQ(home.dir.read("other.yaml"), "default_project_id: p\n");
  // read() yields no value for a missing file, so this proves that --config replaced the default
  // path instead of adding to it.
  EXPECT_FALSE(home.dir.read(".quorvanerc").has_value());
}

// Every writer of the config (config set and unset, auth saving a key) writes through a link to
// its final target, which keeps its mode until it holds a token; the link stays a link.
TEST(CliConfig, WritesGoThroughALinkToItsTarget) {
  Home home;
  ASSERT_EQ(::mkdir(home.dir.file("dotfiles").c_str(), 0700), 0);
  home.dir.write("dotfiles/quorvanerc", "default_project_id: a\n");
  // Set explicitly so that the 0644 expected after the first case does not depend on the umask.
  ASSERT_EQ(::chmod(home.dir.file("dotfiles/quorvanerc").c_str(), 0644), 0);
  // A relative link target is resolved from the directory of the link, not from the working
  // directory of the process.
  ASSERT_EQ(::symlink("dotfiles/quorvanerc", home.dir.file(".quorvanerc").c_str()), 0);
  const std::string other = home.dir.file("other.yaml");
  ASSERT_EQ(::symlink("dotfiles/other", other.c_str()), 0);  // not there yet
  // The cases build on each other and must stay in this order. The first keeps 0644 because there
  // is no token yet, the second stores one and tightens the target to 0600, and the third removes
  // only the project id, so the token and 0600 remain. The last has to create the missing target
  // through the dangling link.
  const struct {
    std::vector<std::string> args;
    std::string target;
    std::string content;
    mode_t mode;
  } cases[] = {
      {{"config", "set", "project-id", "b"}, "dotfiles/quorvanerc", "default_project_id: b\n", 0644},
      {{"auth", "configure-api-key", "--api-key", "qvk_1"}, "dotfiles/quorvanerc", "bearer_token: qvk_1\n", 0600},
      {{"config", "unset", "project-id"}, "dotfiles/quorvanerc", "auth_type: 2\n", 0600},
      {{"config", "set", "project-id", "c", "--config", other}, "dotfiles/other", "default_project_id: c\n", 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult r = home.run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string text = home.dir.read(c.target).value_or("(none)");
    EXPECT_NE(text.find(c.content), std::string::npos) << text;
    struct stat st {};
    // lstat examines the link itself, where stat would follow it. A save that renamed a new file
    // over the link would fail here even with the right content.
    ASSERT_EQ(::lstat(home.dir.file(".quorvanerc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(other.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(home.dir.file(c.target).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
  EXPECT_EQ(home.dir.read(".quorvanerc"), home.dir.read("dotfiles/quorvanerc"));
  expect(home.run({"config", "get", "project-id", "--config", other}), "c\n", "", 0);
}

// A file without a token keeps the mode its owner gave it; one that holds a token, whoever wrote
// it there, is owner-only from its first save on.
TEST(CliConfig, ASaveKeepsTheModeUntilTheFileHoldsAToken) {
  Home home;
  const std::string path = home.dir.file("p.yaml");
  const auto mode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // The wider mask also covers the setuid, setgid and sticky bits, so a save that added one of
    // them would be noticed.
    return st.st_mode & 07777;
  };
  // All steps work on the same p.yaml: its content accumulates, while `before` resets the mode
  // ahead of each run.
  const struct {
    std::vector<std::string> args;
    mode_t before;
    mode_t after;
  } steps[] = {
      {{"config", "set", "project-id", "P"}, 0644, 0644},
      {{"config", "unset", "project-id"}, 0640, 0640},
      {{"auth", "configure-api-key", "--api-key", "qvk_1"}, 0644, 0600},
      // Made readable again by hand: the token in it keeps the next save owner-only.
      {{"config", "set", "project-id", "Q"}, 0644, 0600},
  };
  home.dir.write("p.yaml", "a: 1\n");
  for (const auto& s : steps) {
    SCOPED_TRACE(s.args[0] + " " + s.args[1]);
    ASSERT_EQ(::chmod(path.c_str(), s.before), 0);
    std::vector<std::string> args = s.args;
    args.insert(args.end(), {"--config", path});
    const RunResult r = home.run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mode(), s.after);
  }
  const std::string text = home.dir.read("p.yaml").value_or("");
  // rfind with position 0 is a prefix test. It shows that the key a, which no command here sets,
  // survives four saves and stays in front; the next check leaves open what lies between the two
  // parts.
  EXPECT_EQ(text.rfind("a: 1\nauth_type: 2\n", 0), 0u) << text;
  EXPECT_NE(text.find("bearer_token: qvk_1\ndefault_project_id: Q\n"), std::string::npos) << text;
}

// `--config /dev/fd/N` saves beside the file the descriptor names; a descriptor whose file has no
// name left fails the save, a pipe the read, and nothing is made.
TEST(CliConfig, ADescriptorIsSavedOnlyThroughTheNameOfItsFile) {
  // Descriptor 3 is in turn a file that still has its name, a file unlinked after opening, which
  // can be read but not saved, and a pipe, which is refused before any save.
  const struct {
    const char* open;  // the shell's steps that put the config on descriptor 3
    std::string err;
    int code;
    std::optional<std::string> after;  // c.yaml once it ran, the only entry of the home
  } cases[] = {
      {"exec 3<c.yaml", "Configuration updated: project-id = P\n", 0, "a: 1\ndefault_project_id: P\n"},
      {"exec 3<c.yaml; rm c.yaml", "failed to write config: No such file or directory (os error 2)\n", 1, {}},
      {"exec 3< <(printf 'a: 1\\n')", "failed to read config /dev/fd/3: /dev/fd/3 is not a regular file\n", 1,
       "a: 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    Home home;
    home.dir.write("c.yaml", "a: 1\n");
    RunOptions o;
    o.program = "/bin/bash";
    // The binary's path follows the command string, so bash sees it as $0. exec then replaces bash
    // with the binary, which inherits descriptor 3 and whose exit code becomes that of the run.
    // Bash is named explicitly because plain sh need not support `<(...)`.
    o.args = {"-c",
              std::string("cd \"$HOME\" && ") + c.open + " && exec \"$0\" --config /dev/fd/3 config set project-id P",
              qvtest::quorvane_binary()};
    o.home = home.dir.path();
    expect(qvtest::run_quorvane(o), "", c.err, c.code);
    // Listing the whole home also catches a leftover temporary file or a c.yaml created again
    // after the rm.
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(home.dir.path())) {
      entries.push_back(e.path().filename().string());
    }
    EXPECT_EQ(entries, c.after ? std::vector<std::string>{"c.yaml"} : std::vector<std::string>{});
    EXPECT_EQ(home.dir.read("c.yaml"), c.after);
  }
}

TEST(CliConfig, BlankValueFailsBeforeAnyWarning) {
  Home home;
  // BASE_URL would normally cause a warning, so the exact match on stderr shows that the value is
  // checked first.
  expect(home.run({"config", "set", "project-id", "   "}, {{"BASE_URL", "x"}, {"DEFAULT_PROJECT_ID", "y"}}), "",
         "project-id cannot be empty; use `quorvane config unset project-id` to remove it\n", 1);
  EXPECT_FALSE(home.dir.read(".quorvanerc").has_value());
}

TEST(CliConfig, MalformedFileIsReportedAndLeftAlone) {
  Home home;
  home.dir.write(".quorvanerc", "default_project_id: [unclosed\n");
  const RunResult r = home.run({"config", "set", "project-id", "p"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // Only the start is compared, because the rest of the message is the detail of the parse error.
  EXPECT_EQ(r.err.rfind("failed to parse config " + home.dir.file(".quorvanerc") + ": ", 0), 0u) << r.err;
  EXPECT_EQ(home.dir.read(".quorvanerc"), "default_project_id: [unclosed\n");
}

TEST(CliConfig, EnvironmentTakesPrecedence) {
  Home home;
  const std::string note =
      "QUORVANE_DEFAULT_PROJECT_ID is set in the environment and takes precedence over project-id in the "
      "config file\n";
  // The value goes to stdout and the note to stderr, so a script that captures stdout gets env-p
  // alone.
  expect(home.run({"config", "get", "project-id"}, {{"QUORVANE_DEFAULT_PROJECT_ID", "env-p"}}), "env-p\n", note, 0);
  // unset looks for the key in the file only: the value in the environment does not count, and the
  // command fails with 1.
  expect(home.run({"config", "unset", "project-id"}, {{"QUORVANE_DEFAULT_PROJECT_ID", "env-p"}}), "",
         "No value set for key 'project-id'\n" + note, 1);
}

}  // namespace
