// Completion scripts of the built binary, checked by the shells themselves.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "support/binary_driver.h"
#include "support/command_names.h"

namespace {

using qvtest::RunOptions;
using qvtest::RunResult;

// Hands the completion scripts printed by the built binary to real shells, so that bash, zsh and
// fish judge whether they parse, and bash and fish show which words they offer; the powershell
// script is only searched as text. completion() puts the subcommand before its arguments and
// returns the streams and exit code of the run. Tests write the script into a TempDir, run an
// interpreter on it through shell(), and split what it printed with lines(). The shells must be
// installed, because a missing one gives a non-zero status.
RunResult completion(const std::vector<std::string>& args) {
  RunOptions o;
  o.args = {"completion"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  return qvtest::run_quorvane(o);
}

// Runs a shell command line; returns its exit status and standard output.
std::pair<int, std::string> shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {-1, out};
  char buf[4096];
  // Read to the end before pclose: closing earlier would cut the output short and could end the
  // writer with SIGPIPE.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  // -1 lies outside the exit statuses 0 to 255, so a shell ended by a signal cannot be taken for
  // one that exited.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Only text ended by a newline counts: "a\nb\n" gives {a, b}, "a\nb" gives just {a}, and empty
// text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  return out;
}

TEST(CliCompletion, ScriptsPassTheShellsSyntaxChecks) {
  qvtest::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> checks = {
      {"bash", "bash -n"}, {"zsh", "zsh -n"}, {"fish", "fish --no-execute"}};
  for (const auto& [sh, check] : checks) {
    for (const bool plain : {false, true}) {
      SCOPED_TRACE(sh + (plain ? " --no-descriptions" : ""));
      const RunResult r = plain ? completion({sh, "--no-descriptions"}) : completion({sh});
      ASSERT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      ASSERT_FALSE(r.out.empty());
      const std::string file = dir.file(sh + (plain ? ".plain" : ".full"));
      dir.write(sh + (plain ? ".plain" : ".full"), r.out);
      // popen captures standard output only, so 2>&1 is what brings the shell's syntax errors into
      // the failure message.
      const auto [status, out] = shell(check + " " + file + " 2>&1");
      EXPECT_EQ(status, 0) << out;
    }
  }
  const RunResult ps = completion({"powershell"});
  EXPECT_EQ(ps.exit_code, 0);
  EXPECT_NE(ps.out.find("Register-ArgumentCompleter -Native -CommandName 'quorvane'"), std::string::npos);
}

TEST(CliCompletion, NoDescriptionsStripsEveryHelpText) {
  for (const std::string sh : {"zsh", "fish", "powershell"}) {
    SCOPED_TRACE(sh);
    const RunResult full = completion({sh});
    const RunResult plain = completion({sh, "--no-descriptions"});
    const RunResult explicit_false = completion({sh, "--no-descriptions=false"});
    EXPECT_EQ(explicit_false.out, full.out);
    for (const char* text : {"List and manage episodes", "Quorvane client ID", "Get a configuration value",
                             "Disable completion descriptions", "Manage authentication"}) {
      EXPECT_NE(full.out.find(text), std::string::npos) << text;
      EXPECT_EQ(plain.out.find(text), std::string::npos) << text;
    }
    // The parser's own help flag keeps its text.
    EXPECT_NE(plain.out.find("Print help"), std::string::npos);
  }
  EXPECT_EQ(completion({"zsh", "--no-descriptions=maybe"}).exit_code, 1);
}

TEST(CliCompletion, BashOffersTheCommandsOfEachLevel) {
  qvtest::TempDir dir;
  dir.write("c.bash", completion({"bash"}).out);
  // Imitates a Tab press: fills COMP_WORDS and COMP_CWORD, calls the completion function and
  // prints COMPREPLY one entry per line. cword counts from zero, so in `quorvane --config x.yaml
  // config ''` the empty word is number 4. An empty COMPREPLY still prints one blank line, which
  // lines() returns as {""}.
  auto query = [&dir](const std::string& words, int cword) {
    const std::string script = "source " + dir.file("c.bash") + "; COMP_WORDS=(" + words +
                               "); COMP_CWORD=" + std::to_string(cword) +
                               "; _quorvane; printf '%s\\n' \"${COMPREPLY[@]}\"";
    dir.write("q.sh", script);
    return shell("bash " + dir.file("q.sh"));
  };
  const auto [status, top] = query("quorvane ''", 1);
  ASSERT_EQ(status, 0);
  std::vector<std::string> want = qvtest::kTopLevelCommands;
  // The comparison is ordered, so help has to be offered last.
  want.push_back("help");
  EXPECT_EQ(lines(top), want);

  // Global option values are skipped on the way to the command.
  EXPECT_EQ(lines(query("quorvane --config x.yaml config ''", 4).second),
            (std::vector<std::string>{"get", "set", "unset", "help"}));
  EXPECT_EQ(lines(query("quorvane config get ''", 3).second), std::vector<std::string>{"project-id"});
  EXPECT_EQ(lines(query("quorvane completion zsh --no", 3).second), std::vector<std::string>{"--no-descriptions"});
}

TEST(CliCompletion, FishOffersSubcommandsWithDescriptions) {
  qvtest::TempDir dir;
  dir.write("c.fish", completion({"fish"}).out);
  // The space after config inside the quotes makes fish complete a new word instead of the word
  // config itself.
  const auto [status, out] = shell("fish -c 'source " + dir.file("c.fish") + "; complete -C \"quorvane config \"'");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(lines(out),
            (std::vector<std::string>{"get\tGet a configuration value",
                                      "help\tShow the help of this command or of the given subcommand",
                                      "set\tSet a configuration value", "unset\tRemove a configuration value"}));
}

TEST(CliCompletion, NeverReadsTheConfiguration) {
  RunOptions o;
  qvtest::TempDir dir;
  dir.write("bad.yaml", "key: [unclosed\n");
  o.args = {"--config", dir.file("bad.yaml"), "completion", "bash"};
  // BASE_URL makes `config set` warn on stderr and the file above cannot be parsed, so a clean
  // exit with empty stderr shows that neither was looked at.
  o.env = {{"DEFAULT_PROJECT_ID", "x"}, {"BASE_URL", "y"}};
  const RunResult r = qvtest::run_quorvane(o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
