// The `export` command run as a program: what only a process shows (a terminal on standard output,
// a closed pipe, Ctrl-C during the transfer and during a back-off, a file-size limit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/binary_driver.h"
#include "support/export_server.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Reply;

class ExportE2e : public ::testing::Test {
 protected:
  ExportE2e() : server(platform, qvtest::Recording::sample(4000, 512)) {}

  qvtest::RunOptions options(std::vector<std::string> args) const {
    return qvtest::against_platform(platform.base_url(), std::move(args));
  }
  // Runs a shell line with the platform's variables set; gives "exit code\nstderr".
  std::string shell(const std::string& line) const { return qvtest::run_shell(platform.base_url(), home.path(), line); }

  qvtest::FakePlatform platform;
  qvtest::ExportServer server;
  qvtest::TempDir home;
};

TEST_F(ExportE2e, BinaryOutputToATerminalIsRefusedBeforeAnyRequest) {
  const std::string out =
      shell(qvtest::with_terminal_stdout(qvtest::quorvane_binary() + " export --recording-id r --output-format bag1"));
  EXPECT_EQ(out, "1\nBinary output may screw up your terminal. Please redirect to a pipe or file.\n");
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(ExportE2e, AClosedPipeEndsTheExportWithTheWriteError) {
  const std::string out = shell(qvtest::quorvane_binary() + " export --recording-id r 2>" + home.file("err") +
                                " | head -c 10 >/dev/null; echo ${PIPESTATUS[0]}");
  EXPECT_EQ(out, "1\n");
  const std::string err = *home.read("err");
  const std::string tail = "Export failed: Broken pipe (os error 32)\n";
  ASSERT_GE(err.size(), tail.size()) << err;
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

TEST_F(ExportE2e, CtrlCDuringTheTransferExits130AndKeepsTheDestination) {
  Reply slow;
  slow.content_type = "application/octet-stream";
  slow.chunks = std::vector<std::string>(50, std::string(65536, 'x'));
  slow.chunk_delay = 150ms;
  platform.on("GET", "/signed/export/0", slow);
  std::ofstream(home.file("out.mcap")) << "old";
  auto o = options({"export", "--recording-id", "r", "-o", home.file("out.mcap")});
  o.sigint_when_output_contains = "exporting: ";
  const auto began = std::chrono::steady_clock::now();
  auto r = qvtest::run_quorvane(o);
  platform.stop_waits();
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
  EXPECT_EQ(*home.read("out.mcap"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 1);
}

TEST_F(ExportE2e, CtrlCDuringABackOffExits130AtOnce) {
  platform.on("GET", "/signed/export/0", Reply::json(503, "{}").header("Retry-After", "30"));
  auto o = options({"--debug", "export", "--recording-id", "r", "-o", home.file("out.mcap")});
  o.sigint_when_output_contains = "503";
  const auto began = std::chrono::steady_clock::now();
  auto r = qvtest::run_quorvane(o);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_EQ(r.err.find("Export failed"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(home.file("out.mcap")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 0);
}

// Under a file-size limit, a write past it fails as on a full disk: the export prints its failure
// line, exits 1, removes its staging and leaves the destination as it was, whether the limit is met
// by the download or by the merge of a resumed one.
TEST_F(ExportE2e, AWritePastTheFileSizeLimitFailsAndKeepsTheDestination) {
  const std::size_t full = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt).size();
  const struct {
    const char* name;
    double cut;  // of the first answer, 0 for none
    std::size_t limit;
    std::string failure;
  } cases[] = {
      {"download", 0, full / 2, "Export failed: File too large (os error 27)\n"},
      // Each answer fits under the limit; the merged export does not.
      {"merge", 0.6, full * 4 / 5,
       "Export failed: failed to merge partial exports: I/O error from writing, or reading a compression stream\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(home.file("out.mcap")) << "old";
    if (c.cut > 0) server.cut_fraction(server.gets(), c.cut);
    const std::string out = shell("ulimit -f " + std::to_string(c.limit / 1024) + "; " + qvtest::quorvane_binary() +
                                  " export --recording-id r -o " + home.file("out.mcap") + " 2>" + home.file("err") +
                                  "; echo $?");
    EXPECT_EQ(out, "1\n");
    const std::string err = home.read("err").value_or("");
    ASSERT_GE(err.size(), c.failure.size()) << err;
    EXPECT_EQ(err.substr(err.size() - c.failure.size()), c.failure);
    EXPECT_EQ(*home.read("out.mcap"), "old");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"err", "out.mcap"}));
  }
  EXPECT_EQ(server.gets(), 3u) << "the merge case was not resumed";
}

}  // namespace
