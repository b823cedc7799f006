// The test support itself: the driver's environment, stdin, exit codes and interrupts (on a shell,
// so that it does not depend on what the program does), and the fake platform's scripting.
#include <gtest/gtest.h>

#include "api/client.h"
#include "json/value.h"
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
  auto o = shell("trap 'echo got >&2; n=$((n+1)); [ $n -ge 2 ] && exit 130' INT; n=0; echo ready; "
                 "while :; do sleep 0.05; done");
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
  EXPECT_EQ((*c.get<json::Any>("/v1/x", api::Query{{"k", "a b/ü"}}))["n"], 1);
  EXPECT_EQ((*c.get<json::Any>("/v1/x"))["n"], 2);
  EXPECT_EQ(c.get<json::Any>("/v1/unscripted").error().text(), "not found");
  auto reqs = p.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/v1/x?k=a+b%2F%C3%BC");
  EXPECT_EQ(reqs[0].path(), "/v1/x");
  EXPECT_EQ(reqs[0].query(), "k=a+b%2F%C3%BC");
  EXPECT_EQ(p.count("GET", "/v1/x"), 2u);
}

}  // namespace
