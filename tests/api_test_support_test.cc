// The test support itself: the driver's environment, stdin, exit codes and interrupts (on a shell,
// so that it does not depend on what the program does), and the fake platform's scripting.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "api/client.h"
#include "json/any.h"
#include "support/binary_driver.h"
#include "support/client_fixtures.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono;

qvtest::RunOptions shell(std::string script) {
  qvtest::RunOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::move(script)};
  return o;
}

TEST(BinaryDriverTest, MinimalEnvironmentStdinAndExitCode) {
  ::setenv("QV_LEAK_CHECK", "leaked", 1);
  auto o = shell("echo \"$HOME|$FOO|$QV_LEAK_CHECK\"; cat; echo err >&2; exit 3");
  o.env = {{"FOO", "bar"}};
  o.stdin_text = "typed\n";
  qvtest::TempDir home;
  o.home = home.path();
  auto r = qvtest::run_quorvane(o);
  ::unsetenv("QV_LEAK_CHECK");
  EXPECT_EQ(r.out, home.path() + "|bar|\ntyped\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.term_signal, 0);
}

TEST(BinaryDriverTest, InterruptsAfterOutputAppears) {
  // No child to wait for between traps: a shell inside one runs its trap once, however many
  // interrupts came meanwhile.
  auto o = shell(
      "trap 'echo got >&2; n=$((n+1)); [ $n -ge 2 ] && exit 130' INT; n=0; echo ready; "
      "while :; do :; done");
  o.sigint_when_output_contains = "ready";
  o.sigint_count = 2;
  o.timeout = 20s;
  auto r = qvtest::run_quorvane(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, "got\ngot\n");
  EXPECT_EQ(r.exit_code, 130);

  auto killed = shell("echo ready; sleep 5");
  killed.sigint_when_output_contains = "ready";
  auto k = qvtest::run_quorvane(killed);
  EXPECT_EQ(k.term_signal, SIGINT);
}

TEST(FakePlatformTest, QueuedRepliesComeFirstAndRequestsAreRecordedRaw) {
  qvtest::FakePlatform p;
  p.on("GET", "/v1/x", qvtest::Reply::json(200, R"({"n":2})"));
  p.enqueue("GET", "/v1/x", qvtest::Reply::json(200, R"({"n":1})"));
  qvtest::ClientSetup s;
  auto c = s.make(p.base_url());
  EXPECT_EQ(c.get<json::Any>("/v1/x", api::Query{{"k", "a b/ü"}})->library()["n"], 1);
  EXPECT_EQ(c.get<json::Any>("/v1/x")->library()["n"], 2);
  EXPECT_EQ(c.get<json::Any>("/v1/unscripted").error().text(), "not found");
  auto reqs = p.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/v1/x?k=a+b%2F%C3%BC");
  EXPECT_EQ(reqs[0].path(), "/v1/x");
  EXPECT_EQ(reqs[0].query(), "k=a+b%2F%C3%BC");
  EXPECT_EQ(p.count("GET", "/v1/x"), 2u);
}

// A request counts from its head: one whose body never arrives in full is recorded all the same.
TEST(FakePlatformTest, RecordsARequestCutOffMidBody) {
  qvtest::FakePlatform p;
  p.on("PUT", "/put/obj", qvtest::Reply::empty(200));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(p.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string head = "PUT /put/obj?sig=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\npartial";
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  for (int i = 0; i < 2000 && p.count("PUT", "/put/obj") == 0; ++i) std::this_thread::sleep_for(1ms);
  ::close(fd);
  EXPECT_EQ(p.count("PUT", "/put/obj"), 1u);
  auto reqs = p.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/put/obj?sig=1");
  EXPECT_EQ(reqs[0].header("content-length"), "100000");
}

// The stand-alone platform prints its base URL, answers with its canned records and stops cleanly on
// an interrupt.
TEST(TestPlatformToolTest, ServesCannedRecordsUntilInterrupted) {
  const std::string tool =
      (std::filesystem::path(qvtest::quorvane_binary()).parent_path() / "quorvane-test-platform").string();
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  ASSERT_EQ(line.rfind("http://127.0.0.1:", 0), 0u) << line;

  qvtest::ClientSetup s;
  auto client = s.make(line);
  auto me = client.get<json::Any>("/v1/me");
  ASSERT_TRUE(me.ok()) << me.error().text();
  EXPECT_EQ(me->library()["email"], "demo@example.com");
  auto devices = client.get<json::Any>("/v1/devices");
  ASSERT_TRUE(devices.ok());
  EXPECT_TRUE(devices->is_array());

  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
