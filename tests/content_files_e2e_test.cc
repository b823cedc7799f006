// Files named for their content, run as a program: a policy from standard input through a pipe,
// layout data from a process substitution, Ctrl-C while the program waits for a FIFO's writer, and
// /dev/stdin with standard input closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/binary_driver.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono_literals;
using qvtest::Reply;

class ContentFilesE2e : public ::testing::Test {
 protected:
  std::string shell(const std::string& line) const { return qvtest::run_shell(platform.base_url(), home.path(), line); }

  qvtest::FakePlatform platform;
  qvtest::TempDir home;
};

TEST_F(ContentFilesE2e, APolicyFromStdinAndLayoutDataFromAProcessSubstitution) {
  const std::string policy = "/v1/sites/s1/ingest-path-policy";
  platform.on("POST", policy, Reply::json(200, R"({"revision":5,"createdAt":"d","policy":{}})"));
  platform.on("POST", "/v1/layouts",
              Reply::json(200, R"({"id":"l2","name":"n","createdAt":"c","updatedAt":"u",)"
                               R"("permission":"ORG_READ"})"));
  const std::string q = qvtest::quorvane_binary();
  EXPECT_EQ(shell("printf \"{\\\"revision\\\":4,\\\"policy\\\":{\\\"schemaVersion\\\":1,\\\"rules\\\":[]}}\" | " + q +
                  " sites ingest-path-policy set s1 /dev/stdin; echo $?"),
            "Ingest path policy for site s1 is at revision 5\n0\n");
  // The substitution's writer is still at work when the program opens its pipe.
  EXPECT_EQ(shell(q + " layouts add --data <(sleep 0.2; printf \"{\\\"a\\\":1}\") --name n --permission ORG_READ;"
                      " echo $?"),
            "Layout created: l2\n0\n");
  const auto sent = platform.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"previousRevision":4,"rules":[],"schemaVersion":1})"
                          "\n");
  EXPECT_EQ(sent[1].body, R"({"name":"n","permission":"ORG_READ","data":{"a":1}})"
                          "\n");
}

TEST_F(ContentFilesE2e, CtrlCWhileWaitingForAWriterExits130AndSendsNothing) {
  const std::string fifo = home.file("data.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto o = qvtest::against_platform(platform.base_url(),
                                    {"layouts", "add", "--data", fifo, "--name", "n", "--permission", "ORG_READ"});
  o.timeout = 20s;
  // Once the program has the FIFO open, a writer that stays silent keeps it waiting.
  int writer = -1;
  o.sigint_when_output_contains = "";
  o.sigint_also_when = [&] {
    if (writer < 0) writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return writer >= 0;
  };
  auto r = qvtest::run_quorvane(o);
  if (writer >= 0) ::close(writer);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(platform.requests().empty());
}

// With standard input closed, /dev/stdin is nothing to read: each command fails at once with the
// line it gives an empty file, as with </dev/null, and sends nothing. Reading standard input itself
// still fails as on a closed descriptor.
TEST_F(ContentFilesE2e, DevStdinWithStandardInputClosedFailsAtOnce) {
  const struct {
    std::string args;
    std::string out;
    std::string err;
  } cases[] = {
      {"episodes edit-bulk /dev/stdin", "", "Invalid edit JSON: EOF while parsing a value at line 1 column 0\n"},
      {"sites ingest-path-policy set S /dev/stdin", "",
       "Invalid policy JSON: EOF while parsing a value at line 1 column 0\n"},
      {"layouts add --data /dev/stdin --name n --permission ORG_READ", "",
       "Invalid layout JSON in /dev/stdin: EOF while parsing a value at line 1 column 0\n"},
      {"auth configure-api-key --config \"$HOME/rc\"", "Enter an API key (will be written to " + home.file("rc") + "):\n",
       "failed to read input: Bad file descriptor (os error 9)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto o = qvtest::against_platform(platform.base_url(), {"-c", "exec \"$0\" " + c.args + " <&-",
                                                            qvtest::quorvane_binary()});
    o.program = "/bin/sh";
    o.home = home.path();
    o.timeout = 20s;
    auto r = qvtest::run_quorvane(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_FALSE(home.read("rc").has_value());
}

}  // namespace
