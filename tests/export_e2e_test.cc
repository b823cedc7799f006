// The `export` command run as a program: what only a process shows (a terminal on standard output,
// a closed pipe, Ctrl-C during the transfer and during a back-off).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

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

}  // namespace
