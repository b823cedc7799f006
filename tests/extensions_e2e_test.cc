// `extensions publish` run as a program: Ctrl-C during the upload, and files that must be refused
// at once rather than read without end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/binary_driver.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Reply;

// Each test puts its input in the temporary directory, runs the program through publish() against
// the fake platform, then judges the exit code, the output and the requests received.
class ExtensionsE2e : public ::testing::Test {
 protected:
  qvtest::RunOptions publish(const std::string& file) const {
    auto o = qvtest::against_platform(platform.base_url(), {"extensions", "publish", file});
    // A run that blocks on its input ends as timed_out instead of hanging the test.
    o.timeout = 20s;
    return o;
  }
  qvtest::FakePlatform platform;
  qvtest::TempDir dir;
};

TEST_F(ExtensionsE2e, CtrlCDuringThePublishExits130WithOnlyTheProgressLine) {
  // 2 << 20 is 2097152 bytes, the total in the progress line expected below.
  std::ofstream(dir.file("p.zelk"), std::ios::binary) << std::string(2 << 20, 'z');
  Reply stalled = Reply::json(200, R"({"id":"e"})");
  // Holds the answer back past the 10s bound below, so an exit within it cannot come from the
  // reply.
  stalled.head_delay = 15s;
  platform.on("POST", "/v1/extension-upload", stalled);
  auto o = publish(dir.file("p.zelk"));
  o.sigint_when_output_contains = "(100%)\n";
  const auto began = std::chrono::steady_clock::now();
  auto r = qvtest::run_quorvane(o);
  platform.stop_waits();
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_EQ(r.out, "");
  const std::string last = "\ruploading: 2097152/2097152 bytes (100%)\n";
  ASSERT_GE(r.err.size(), last.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
  EXPECT_EQ(r.err.find("Extension"), std::string::npos) << r.err;
}

TEST_F(ExtensionsE2e, AFifoADirectoryAndALinkToDevZeroAreRefusedAtOnce) {
  // With no writer, a plain blocking open of this FIFO for reading would wait forever, and reading
  // /dev/zero never reaches an end.
  ASSERT_EQ(::mkfifo(dir.file("pipe.zelk").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("dir.zelk"));
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.zelk"));
  for (const char* name : {"pipe.zelk", "dir.zelk", "zero.zelk"}) {
    auto r = qvtest::run_quorvane(publish(dir.file(name)));
    EXPECT_FALSE(r.timed_out) << name;
    EXPECT_EQ(r.exit_code, 1) << name;
    // Searching back from position 0 matches only at the very start of stderr.
    EXPECT_EQ(r.err.rfind("Extension upload failed: failed to open input file: ", 0), 0u) << r.err;
  }
  EXPECT_TRUE(platform.requests().empty());
}

}  // namespace
