// `export --output-format json` run as a program: the lines on standard output (a pipe) with the
// progress line on standard error, and a file destination (also under a file-size limit), against the
// fake platform.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/binary_driver.h"
#include "support/export_server.h"
#include "support/fake_platform.h"
#include "support/terminal_sync.h"

namespace {

// std_msgs/String messages: a length and the text.
std::string hello(std::size_t i) { return "hello " + std::to_string(i); }
qvtest::Recording strings(std::size_t n) { return qvtest::Recording::strings(n, hello); }
std::string expected_lines(std::size_t n) { return qvtest::Recording::string_lines(n, hello); }

TEST(JsonExportE2e, LinesToAPipeAndToAFile) {
  qvtest::FakePlatform platform;
  qvtest::ExportServer server(platform, strings(2000));
  qvtest::TempDir home;
  qvtest::RunOptions o;
  o.env = {{"QUORVANE_BASE_URL", platform.base_url()}, {"QUORVANE_BEARER_TOKEN", "tok-1"}};
  o.home = home.path();
  o.timeout = std::chrono::seconds(30);
  const std::string lines = expected_lines(2000);

  o.args = {"export", "--recording-id", "r", "--output-format", "json"};
  auto piped = qvtest::run_quorvane(o);
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, lines);
  // The progress line ends with the count of JSON bytes written.
  const std::string last = "exporting: " + std::to_string(lines.size()) + " bytes\n";
  ASSERT_GE(piped.err.size(), last.size()) << piped.err;
  EXPECT_EQ(piped.err.substr(piped.err.size() - last.size()), last);

  o.args = {"export", "--recording-id", "r", "--output-format", "json", "-o", home.file("out.jsonl")};
  auto to_file = qvtest::run_quorvane(o);
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(to_file.err, "");
  EXPECT_EQ(home.read("out.jsonl"), lines);
}

// Under a file-size limit the lines' staging file meets it: the export fails with the write's error
// and leaves the destination as it was, with nothing staged beside it.
TEST(JsonExportE2e, AWritePastTheFileSizeLimitFailsAndKeepsTheDestination) {
  qvtest::FakePlatform platform;
  qvtest::ExportServer server(platform, strings(2000));
  qvtest::TempDir home;
  home.write("out.jsonl", "old");
  const std::string kib = std::to_string(expected_lines(2000).size() / 2 / 1024);
  const std::string out =
      qvtest::run_shell(platform.base_url(), home.path(),
                        "ulimit -f " + kib + "; " + qvtest::quorvane_binary() +
                            " export --recording-id r --output-format json -o " + home.file("out.jsonl") + " 2>" +
                            home.file("err") + "; echo $?");
  EXPECT_EQ(out, "1\n");
  const std::string err = home.read("err").value_or("");
  const std::string failure = "Export failed: JSON conversion error: File too large (os error 27)\n";
  ASSERT_GE(err.size(), failure.size()) << err;
  EXPECT_EQ(err.substr(err.size() - failure.size()), failure);
  EXPECT_EQ(home.read("out.jsonl"), "old");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"err", "out.jsonl"}));
}

// Into a full device the lines fail with one line whichever write meets it: the last flush (50
// lines fit the output's buffer) or one mid-stream (5,000 do not); and as nothing was written,
// no count is shown before it.
TEST(JsonExportE2e, AWriteToAFullDeviceFailsAlikeWhereverItComes) {
  for (const std::size_t messages : {50u, 5000u}) {
    SCOPED_TRACE(messages);
    qvtest::FakePlatform platform;
    qvtest::ExportServer server(platform, strings(messages));
    qvtest::TempDir home;
    EXPECT_EQ(qvtest::run_shell(platform.base_url(), home.path(),
                                qvtest::quorvane_binary() +
                                    " export --recording-id r --output-format json > /dev/full; echo $?"),
              "Export failed: JSON conversion error: No space left on device (os error 28)\n1\n");
  }
}

// An answer that ends short fails the export after what rendered before it is written; the last
// count shown is every byte that reached standard output, the lines flushed at the end included.
TEST(JsonExportE2e, AFailedExportCountsEveryByteItWrote) {
  for (const std::size_t messages : {50u, 3000u}) {
    SCOPED_TRACE(messages);
    qvtest::FakePlatform platform;
    qvtest::ExportServer server(platform, strings(messages));
    const std::size_t full = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt).size();
    server.shorten(0, full * 9 / 10);
    qvtest::TempDir home;
    qvtest::RunOptions o;
    o.env = {{"QUORVANE_BASE_URL", platform.base_url()}, {"QUORVANE_BEARER_TOKEN", "tok-1"}};
    o.home = home.path();
    o.timeout = std::chrono::seconds(30);
    o.args = {"export", "--recording-id", "r", "--output-format", "json"};
    auto r = qvtest::run_quorvane(o);
    ASSERT_EQ(r.exit_code, 1) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out, expected_lines(messages).substr(0, r.out.size()));
    EXPECT_EQ(qvtest::last_count(r.err, "exporting"), std::to_string(r.out.size())) << r.err;
  }
}

// Once the lines can no longer be written (the reader gone, a full device), the export ends at
// once with its failure, though the platform holds the rest of its answer back and the reading
// waits for it.
TEST(JsonExportE2e, AFailedWriterEndsTheExportAtOnceThoughTheAnswerStalls) {
  const struct {
    const char* output;
    const char* failure;
  } cases[] = {
      {"| sleep 0.5", "Export failed: JSON conversion error: Broken pipe (os error 32)\n"},
      {">/dev/full", "Export failed: JSON conversion error: No space left on device (os error 28)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    qvtest::FakePlatform platform;
    qvtest::ExportServer server(platform, strings(20'000));
    const std::string full = qvtest::export_bytes(server.recording(), "mcap", std::nullopt, std::nullopt);
    qvtest::Reply held;
    held.content_type = "application/octet-stream";
    // About the first 3,000 messages, all rendered and handed to the writer before it fails.
    held.chunks = {full.substr(0, full.size() * 3 / 20), full.substr(full.size() * 3 / 20)};
    held.chunk_delay = std::chrono::seconds(20);
    platform.on("GET", "/signed/export/0", held);
    qvtest::TempDir home;
    const auto began = std::chrono::steady_clock::now();
    const std::string out = qvtest::run_shell(
        platform.base_url(), home.path(),
        qvtest::quorvane_binary() + " export --recording-id r --output-format json 2>" + home.file("err") + " " +
            c.output + "; echo ${PIPESTATUS[0]}");
    const auto took = std::chrono::steady_clock::now() - began;
    platform.stop_waits();
    EXPECT_EQ(out, "1\n");
    EXPECT_LT(took, std::chrono::seconds(10)) << "waited for the held answer";
    const std::string err = home.read("err").value_or("");
    ASSERT_GE(err.size(), std::strlen(c.failure)) << err;
    EXPECT_EQ(err.substr(err.size() - std::strlen(c.failure)), c.failure);
  }
}

// What the terminal behind `master` (non-blocking) has shown by now: a read that finds nothing
// has waited for the kernel to hand on all that was written to the terminal before it.
std::string shown_by_now(int master) {
  std::string shown;
  char buf[65536];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
  return shown;
}

// One std_msgs/String message of `bytes` letters: its line is written by the thread that reads.
qvtest::Recording one_string(std::size_t bytes) {
  qvtest::Recording r = strings(0);
  format::McapMessage m{1, 0, 1000000000ull, 1000000000ull, {}};
  const auto len = static_cast<std::uint32_t>(bytes);
  m.data.resize(4);
  std::memcpy(m.data.data(), &len, 4);
  m.data.resize(4 + bytes, 'a');
  r.messages.push_back(std::move(m));
  return r;
}

// Lines to a terminal with flow control: Ctrl-S stops the output, and Ctrl-C, which also starts
// it again, ends the export at once with exit 130 and nothing more of it reaches the screen;
// so for many small lines, and for one line of 20 MB.
class StoppedTerminal : public ::testing::TestWithParam<bool> {};

TEST_P(StoppedTerminal, CtrlCWritesNothingMore) {
  qvtest::FakePlatform platform;
  qvtest::ExportServer server(platform, GetParam() ? one_string(20'000'000) : strings(200'000));
  qvtest::TempDir home;
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios t {};
  ASSERT_EQ(::tcgetattr(slave, &t), 0);
  t.c_iflag |= IXON;
  t.c_lflag |= ISIG | ECHO | ECHOCTL;
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
  std::vector<std::string> args = {qvtest::quorvane_binary(), "export", "--recording-id", "r", "--output-format",
                                   "json"};
  std::vector<std::string> env = {"HOME=" + home.path(), "QUORVANE_BASE_URL=" + platform.base_url(),
                                  "QUORVANE_BEARER_TOKEN=tok-1"};
  const std::string err_path = home.file("err");
  const qvtest::ExecImage image(std::move(args), std::move(env));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::close(master);
    image.exec();
  }
  // Some lines, then Ctrl-S; what was on its way shows, then nothing.
  std::string shown;
  char buf[4096];
  for (ssize_t n; shown.size() < 256 * 1024 && (n = ::read(master, buf, sizeof buf)) > 0;) {
    shown.append(buf, static_cast<std::size_t>(n));
  }
  ASSERT_GE(shown.size(), 256u * 1024) << "the export showed too little";
  ASSERT_EQ(::fcntl(master, F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(::write(master, "\x13", 1), 1);
  qvtest::typed_input_dealt_with(slave);
  // Until the export waits for room on the stopped terminal.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !qvtest::asleep(pid) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(qvtest::asleep(pid)) << "the export never waited for the stopped terminal";
  shown += shown_by_now(master);
  ASSERT_EQ(::write(master, "\x03", 1), 1);
  int status = 0;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pid_t reaped = 0;
  while ((reaped = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (reaped == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // The Ctrl-C echoed, and whatever the export wrote after it.
  qvtest::typed_input_dealt_with(slave);
  const std::string after = shown_by_now(master);
  ::close(slave);
  ::close(master);
  ASSERT_EQ(reaped, pid) << "still running 10 s after Ctrl-C";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << home.read("err").value_or("");
  // The terminal's own echo of the Ctrl-C, and no byte of the lines.
  EXPECT_TRUE(after == "^C") << after.size() << " bytes after the Ctrl-C: " << after.substr(0, 120);
}

INSTANTIATE_TEST_SUITE_P(JsonExportE2e, StoppedTerminal, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? std::string("OneLineOf20MB") : std::string("ManySmallLines");
                         });

}  // namespace
