// `attachments download` run as a program: what only a process shows (a terminal on standard
// output, a closed pipe, Ctrl-C mid-stream) and the bytes landing in a file unchanged.
#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "support/binary_driver.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Reply;

constexpr const char* kPath = "/v1/recording-attachments/a1/download";

class AttachmentsE2e : public ::testing::Test {
 protected:
  // Runs a shell line with the platform's variables set; gives its stdout and stderr.
  std::string shell(const std::string& line) const { return qvtest::run_shell(platform.base_url(), home.path(), line); }
  static std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 4099) % 256);
    return s;
  }

  qvtest::FakePlatform platform;
  qvtest::TempDir home;
};

TEST_F(AttachmentsE2e, ARedirectedDownloadIsTheBodyByteForByte) {
  Reply chunked;
  chunked.content_type = "application/octet-stream";
  std::string body;
  for (int i = 0; i < 40; ++i) {
    chunked.chunks.push_back(pattern(50'000 + 777 * i).substr(i));
    body += chunked.chunks.back();
  }
  platform.on("GET", kPath, chunked);
  const std::string out =
      shell(qvtest::quorvane_binary() + " attachments download a1 >" + home.file("got") + "; echo $?");
  EXPECT_EQ(out, "0\n");
  EXPECT_EQ(home.read("got"), body);
}

TEST_F(AttachmentsE2e, ATerminalOnStdoutIsRefusedBeforeAnyRequest) {
  platform.on("GET", kPath, Reply::text(200, "bytes"));
  const std::string out =
      shell(qvtest::with_terminal_stdout(qvtest::quorvane_binary() + " --debug attachments download a1"));
  EXPECT_EQ(out, "1\nBinary output may screw up your terminal. Please redirect to a pipe or file.\n");
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(AttachmentsE2e, AClosedPipeEndsTheDownloadWithTheBrokenPipeLine) {
  platform.on("GET", kPath, Reply::text(200, pattern(8 << 20)));
  const std::string out = shell(qvtest::quorvane_binary() + " attachments download a1 2>" + home.file("err") +
                                " | head -c 10 >/dev/null; echo ${PIPESTATUS[0]}");
  EXPECT_EQ(out, "1\n");
  EXPECT_EQ(home.read("err"), "Failed to fetch attachment: Broken pipe (os error 32)\n");
}

// What was received before the Ctrl-C was written before it: the platform sends 50,000 bytes and
// holds the answer, and standard output has all of them, though the download waited for more.
TEST_F(AttachmentsE2e, CtrlCMidStreamExits130AndKeepsTheBytesReceived) {
  const std::string received = pattern(49'990) + "|received|";
  Reply held;
  held.content_type = "application/octet-stream";
  held.chunks = {received, std::string(65536, 'y')};
  held.chunk_delay = 20s;
  platform.on("GET", kPath, held);
  auto o = qvtest::against_platform(platform.base_url(), {"attachments", "download", "a1"});
  o.sigint_when_output_contains = "|received|";
  o.timeout = 15s;
  const auto began = std::chrono::steady_clock::now();
  auto r = qvtest::run_quorvane(o);
  platform.stop_waits();
  EXPECT_FALSE(r.timed_out) << "the bytes received never reached standard output";
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == received) << r.out.size() << " bytes";
}

// Ctrl-C ends the download at once while standard output, a pipe whose reader holds it and reads
// nothing, waits: exit 130 and no failure line.
TEST_F(AttachmentsE2e, CtrlCWhileStandardOutputWaitsForItsReaderExits130) {
  platform.on("GET", kPath, Reply::text(200, pattern(8 << 20)));
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  auto o = qvtest::against_platform(platform.base_url(), {"attachments", "download", "a1"});
  o.stdout_fd = p[1];
  o.sigint_when_output_contains = "";
  o.sigint_also_when = qvtest::once_pipe_holds(p[0], 60 * 1024);
  auto r = qvtest::run_quorvane(o);
  EXPECT_FALSE(r.timed_out) << "still running when killed";
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_EQ(r.err, "");
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
