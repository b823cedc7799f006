// The `datasets` group run as a program: what only a process shows (Ctrl-C during a download, a
// file-size limit, the help of the bare groups, records and messages on separate streams).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/binary_driver.h"
#include "support/export_server.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Reply;
namespace fs = std::filesystem;

// Runs the built program against a fake platform and checks what it leaves behind: exit code, both
// streams, the output folder and the requests sent. The fixture answers for the dataset DS and its
// versions, and a test registers any further replies before it starts the program. The download
// tests compare manifest.json with the files beside it. The last test feeds the printed hint back
// to three shells and to the program, and reads the cursor that arrived with query_value.
class DatasetsE2e : public ::testing::Test {
 protected:
  DatasetsE2e() : server(platform, qvtest::Recording::sample(10)) {
    platform.on("GET", "/v1/datasets/DS",
                Reply::json(200, R"({"id":"DS","projectId":"p1","name":"My Set","createdAt":"c","updatedAt":"u"})"));
    // The downloads here pass no --version, so the program has to take 2 from this list; that is
    // why the tests register their episodes under versions/2.
    platform.on("GET", "/v1/datasets/DS/versions",
                Reply::json(200, R"({"versions":[{"versionNumber":2,"committedAt":"t2"}]})"));
  }

  qvtest::RunOptions options(std::vector<std::string> args) const {
    return qvtest::against_platform(platform.base_url(), std::move(args));
  }

  // Must stay above server: members are built in declaration order, and the constructor hands
  // platform to server.
  qvtest::FakePlatform platform;
  qvtest::ExportServer server;
  qvtest::TempDir dir;
};

TEST_F(DatasetsE2e, CtrlCDuringTheThirdOfFiveEpisodesKeepsWhatIsFinished) {
  std::string page = R"({"episodes":[)";
  for (int i = 1; i <= 5; ++i) page += (i > 1 ? "," : "") + qvtest::dataset_member_json("e" + std::to_string(i));
  platform.on("GET", "/v1/datasets/DS/versions/2/episodes", Reply::json(200, page + "]}"));
  // The third export trickles in, so the signal arrives while it is running.
  Reply slow;
  slow.content_type = "application/octet-stream";
  // 60 chunks at 150 ms take about 9 seconds, longer than the 8 s bound checked below, so a
  // program that read this export to its end before stopping would fail the test.
  slow.chunks = std::vector<std::string>(60, std::string(4096, 'x'));
  slow.chunk_delay = 150ms;
  // Exports are numbered from 0, so 2 is the third one.
  platform.on("GET", "/signed/export/2", slow);

  const fs::path out = fs::path(dir.path()) / "out";
  auto o = options({"datasets", "download", "DS", "-o", out.string()});
  // Waiting for this text, not for a fixed time, means that episodes 1 and 2 are finished when the
  // signal comes, so the counts below are exact.
  o.sigint_when_output_contains = "Episode 3 of 5: ";
  const auto began = std::chrono::steady_clock::now();
  const auto r = qvtest::run_quorvane(o);
  platform.stop_waits();

  // No terminating signal together with 130 (128 + 2, the shell convention for SIGINT) shows that
  // the program handled Ctrl-C and exited by itself.
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 8s);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Episode 3 of 5: failed: operation cancelled\n"), std::string::npos) << r.err;
  // The 3 failed are the episode that was cut off plus the 2 that never began.
  const std::string tail =
      "2 more episodes not attempted: the download was cancelled\n"
      "Downloaded 2 of 5 episodes to " +
      out.string() + " (3 failed)\n";
  // The sizes are unsigned: if err were shorter than tail, the subtraction below would wrap and
  // substr would throw instead of giving a readable failure.
  ASSERT_GE(r.err.size(), tail.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_EQ(server.stream_bodies().size(), 3u);

  // The finished files and the manifest, nothing staged or temporary beside them.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  // directory_iterator promises no order, so the names are sorted before the exact comparison.
  std::sort(names.begin(), names.end());
  // File names count episodes from 0 and messages count from 1: episode_0000 is Episode 1 of 5.
  EXPECT_EQ(names, (std::vector<std::string>{"episode_0000_e1.mcap", "episode_0001_e2.mcap", "manifest.json"}));
  std::ifstream in(out / "manifest.json");
  const auto manifest = nlohmann::json::parse(in);
  // An assertion, because indexing a const json array past its end is undefined behaviour.
  ASSERT_EQ(manifest["episodes"].size(), 5u);
  EXPECT_EQ(manifest["episodes"][0]["status"], "downloaded");
  EXPECT_EQ(manifest["episodes"][1]["byteSize"], fs::file_size(out / "episode_0001_e2.mcap"));
  // Entry 2 was running when the signal came and carries the error itself; entry 4 never began and
  // has its own wording.
  EXPECT_EQ(manifest["episodes"][2]["reason"], "operation cancelled");
  EXPECT_EQ(manifest["episodes"][4]["reason"], "Not attempted: the download was cancelled");

  // A rerun takes the two finished files as they are and fetches the other three.
  const auto again = qvtest::run_quorvane(options({"datasets", "download", "DS", "-o", out.string()}));
  // The expected text runs straight on into episode 2, so nothing else may be printed about
  // episode 1.
  EXPECT_NE(again.err.find("Episode 1 of 5: " + std::to_string(fs::file_size(out / "episode_0000_e1.mcap")) +
                           " bytes already downloaded\nEpisode 2 of 5: "),
            std::string::npos)
      << again.err;
  EXPECT_EQ(again.exit_code, 0) << again.err;
  // 3 streams from the cancelled run plus 3 from this one; fetching the finished episodes again
  // would give 8.
  EXPECT_EQ(server.stream_bodies().size(), 6u);
}

// Under a file-size limit an episode's file meets it: that episode fails with the write's error,
// the manifest says so, and nothing staged is left.
TEST_F(DatasetsE2e, AWritePastTheFileSizeLimitFailsTheEpisode) {
  platform.on("GET", "/v1/datasets/DS/versions/2/episodes",
              Reply::json(200, R"({"episodes":[)" + qvtest::dataset_member_json("e1") + "]}"));
  const fs::path out = fs::path(dir.path()) / "out";
  // The manifest fits under the limit; the episode's export does not.
  const std::size_t episode =
      qvtest::export_bytes(server.recording(), "mcap", qvtest::rfc3339_nanos("2023-11-14T22:13:20Z"),
                           qvtest::rfc3339_nanos("2023-11-14T22:13:25Z"))
          .size();
  // ulimit -f counts blocks of 512 bytes in POSIX sh and 1024 in bash, so an export above 1024
  // bytes passes a limit of 1 under either.
  ASSERT_GT(episode, 1024u);
  // The shell limits itself and the program inherits that. Standard error goes to a file, so the
  // captured text is the program's standard output followed by its exit code.
  const std::string shown =
      qvtest::run_shell(platform.base_url(), dir.path(),
                        "ulimit -f 1; " + qvtest::quorvane_binary() + " datasets download DS -o " + out.string() +
                            " 2>" + dir.file("err") + "; echo $?");
  // Exit 1 and an empty standard output. The default action of SIGXFSZ would kill the process,
  // which a Linux shell reports as 128 + 25 = 153; here the write has to fail with an error
  // instead.
  EXPECT_EQ(shown, "1\n");
  const std::string err = dir.read("err").value_or("");
  EXPECT_NE(err.find("Episode 1 of 1: failed: File too large (os error 27)\n"), std::string::npos) << err;
  const std::string tail = "Downloaded 0 of 1 episodes to " + out.string() + " (1 failed)\n";
  ASSERT_GE(err.size(), tail.size()) << err;
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json"}));
  std::ifstream in(out / "manifest.json");
  const auto manifest = nlohmann::json::parse(in);
  ASSERT_EQ(manifest["episodes"].size(), 1u);
  EXPECT_EQ(manifest["episodes"][0]["reason"], "File too large (os error 27)");
}

TEST_F(DatasetsE2e, BareGroupsShowTheirHelpOnStandardErrorWithExitOne) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> in_order;  // lines of the help, in this order
  };
  const Case cases[] = {
      {{"datasets"},
       {"add", "Create a dataset", "commit", "delete", "discard", "download", "Download a dataset version", "edit",
        "episodes", "List, add, or remove the episodes in a dataset", "get", "list", "versions",
        "List, compare, edit, restore, and clone dataset versions"}},
      {{"datasets", "episodes"}, {"add", "Add episodes to a dataset as pending changes", "update", "list", "remove"}},
      {{"datasets", "versions"}, {"clone", "compare", "edit", "get", "list", "restore"}},
  };
  for (const Case& c : cases) {
    const auto r = qvtest::run_quorvane(options(c.args));
    EXPECT_EQ(r.exit_code, 1) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    // Each search starts where the last match ended, so a description must come after the command
    // it belongs to: "Create a dataset" is looked for only past "add".
    std::size_t at = 0;
    for (const std::string& word : c.in_order) {
      const std::size_t found = r.err.find(word, at);
      // Has to stop the test: npos + 3 would wrap round to 2, and the next search would start near
      // the top again.
      ASSERT_NE(found, std::string::npos) << word << " after " << at << " in\n" << r.err;
      at = found + word.size();
    }
  }
  EXPECT_TRUE(platform.requests().empty());

  // The download's own help, with its value names and the only short option.
  const auto help = qvtest::run_quorvane(options({"datasets", "download", "--help"}));
  // Help that was asked for goes to standard output with exit 0, unlike the help of a bare group
  // above.
  EXPECT_EQ(help.exit_code, 0);
  for (const char* piece : {"-o, --output <OUTPUT>", "Output directory (default: the dataset name and version)",
                            "--include-attachments[=<INCLUDE_ATTACHMENTS>]", "Include MCAP attachments",
                            "--version <VERSION>", "Comma-separated topic list (default: all topics)"}) {
    EXPECT_NE(help.out.find(piece), std::string::npos) << piece << " in\n" << help.out;
  }
}

TEST_F(DatasetsE2e, RecordsGoToTheOutputPipeAndTheHintToStandardError) {
  platform.on("GET", "/v1/datasets",
              Reply::json(200, R"([{"id":"d1","projectId":"p1","name":"N","createdAt":"c","updatedAt":"u"}])")
                  .header("qv-pagination-next-cursor", "n2"));
  const auto r = qvtest::run_quorvane(options({"datasets", "list", "--format", "csv"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The reply has neither a description nor an episode count: the first becomes an empty field,
  // the second 0.
  EXPECT_EQ(r.out, "ID,Name,Project ID,Description,Episode Count,Created At,Updated At\nd1,N,p1,,0,c,u\n");
  EXPECT_EQ(r.err, "More results exist; rerun with --cursor n2 to fetch the next page.\n");
}

// The value of `name` in a request's query, its form encoding undone.
std::optional<std::string> query_value(const std::string& query, const std::string& name) {
  // For "limit=5&cursor=a%2Bb", the first pair ends at 7 and the second starts at 8. With no
  // further '&', min turns npos into the query's length, and at = end + 1 then ends the loop.
  for (std::size_t at = 0; at <= query.size();) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    // The '=' belongs to the prefix, so a longer name that begins with the same letters does not
    // match.
    if (pair.starts_with(name + "=")) {
      std::string value;
      for (std::size_t i = name.size() + 1; i < pair.size(); ++i) {
        // An escape needs two more characters: "%2B" gives 0x2B, a '+', and i skips both digits.
        // Only a bare '+' turns into a space, which keeps the cursors "a+b/c=:~" and "a b" apart.
        if (pair[i] == '%' && i + 2 < pair.size()) {
          value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          value += pair[i] == '+' ? ' ' : pair[i];
        }
      }
      return value;
    }
    at = end + 1;
  }
  return std::nullopt;
}

// The hint pasted into a shell: sh, bash and zsh read its words as the option and the cursor
// exactly, run nothing else, and the rerun they make sends that cursor. (A header's cursor is
// visible ASCII, spaces and tabs; it is never empty.)
TEST_F(DatasetsE2e, TheRerunHintPastedIntoAShellGivesBackTheCursor) {
  // Each would change if printed with the wrong quoting or joined to the option wrongly: quotes,
  // expansions, a comment, a glob, a leading dash that reads as an option, zsh's =ls, and a tilde
  // after '=' or ':'.
  const std::string cursors[] = {"eyJvIjo1MH0=",
                                 "a+b/c=:~",
                                 "it's;echo${IFS}INJECTED|cat",
                                 "a b",
                                 "$(id)`id`\"\\",
                                 "'",
                                 "''",
                                 "x'$HOME\"",
                                 "~root",
                                 "#c",
                                 "c*",
                                 "-abc",
                                 "--help",
                                 "-a b'c",
                                 "=ls",
                                 "a=~",
                                 "p=q:~"};
  const std::string lead = "More results exist; rerun with ";
  const std::string tail = " to fetch the next page.\n";
  for (const auto& cursor : cursors) {
    SCOPED_TRACE(cursor);
    platform.clear();
    platform.on("GET", "/v1/datasets", Reply::json(200, "[]").header("qv-pagination-next-cursor", cursor));
    const auto listed = qvtest::run_quorvane(options({"datasets", "list"}));
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    // Checked first because the next line cuts the words out by these lengths.
    ASSERT_TRUE(listed.err.starts_with(lead) && listed.err.ends_with(tail)) << listed.err;
    const std::string words = listed.err.substr(lead.size(), listed.err.size() - lead.size() - tail.size());

    for (const char* program : {"/bin/sh", "/bin/bash", "/usr/bin/zsh"}) {
      // printf repeats its format for each argument and ends each with a NUL, so word boundaries
      // show: "a b" kept whole gives two records, split it would give three.
      auto parsed = options({"-c", "printf '%s\\0' " + words});
      parsed.program = program;
      const auto shell = qvtest::run_quorvane(parsed);
      EXPECT_EQ(shell.exit_code, 0) << program << ": " << shell.err;
      // The length 9 is the 8 characters of --cursor and the NUL, at which a plain C string would
      // stop.
      EXPECT_EQ(shell.out, std::string("--cursor\0", 9) + cursor + '\0') << program;
    }

    // After -c and its script, sh takes the next argument as $0, so the binary's path needs no
    // quoting inside the script. exec makes the exit code the program's own.
    auto rerun = options({"-c", "exec \"$0\" datasets list " + words, qvtest::quorvane_binary()});
    rerun.program = "/bin/sh";
    // Drops the first listing from the log, so the single request checked below is the rerun's;
    // the registered reply has to survive for the rerun to print the same hint.
    platform.clear_log();
    const auto again = qvtest::run_quorvane(rerun);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.err, listed.err);
    const auto requests = platform.requests();
    ASSERT_EQ(requests.size(), 1u);
    // query_value gives nullopt when the parameter is absent, which equals no string, so a rerun
    // that sent no cursor fails here.
    EXPECT_EQ(query_value(requests[0].query(), "cursor"), cursor);
  }
}

}  // namespace
