// New tokens through the built binary: the secret is written once, to standard output, and to
// nothing else the process leaves behind; a standard output that cannot take it says so.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/binary_driver.h"
#include "support/fake_platform.h"

namespace {

// Creates tokens through the program and follows where the secret goes. The first test captures
// both streams and then reads the files left under the home, so a copy in a message, the debug log
// or a saved file fails it. The second runs three commands against three standard outputs that
// cannot be written, and builds each expected message from head, reason and tail. Its descriptors
// are opened once and stay open until both loops are done.
TEST(DeviceTokensE2E, TheSecretIsOnStandardOutputOnly) {
  constexpr const char* secret = "qvdt_e2e_secret_81";
  qvtest::FakePlatform platform;
  platform.on("POST", "/v1/device-tokens",
              qvtest::Reply::json(200, std::string(R"({"id":"t1","projectId":"p","enabled":true,)") +
                                           R"("preapproved":false,"createdAt":"c","token":")" + secret + "\"}"));
  qvtest::TempDir home;
  qvtest::RunOptions options;
  options.args = {"--debug", "device-tokens", "add", "--format", "csv"};
  options.env = {{"QUORVANE_BASE_URL", platform.base_url()},
                 {"QUORVANE_BEARER_TOKEN", "tok"},
                 {"QUORVANE_DEFAULT_PROJECT_ID", "p"}};
  options.home = home.path();
  const auto run = qvtest::run_quorvane(options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The reply names no device, hence the empty field after t1.
  EXPECT_EQ(run.out, std::string("ID,Device ID,Project ID,Enabled,Preapproved,Created At,Token\nt1,,p,true,false,c,") +
                         secret + "\n");
  EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
  // Proves that debug logging was on; without it, the absence of the secret checked above would
  // say little about the log.
  EXPECT_NE(run.err.find("[DEBUG] POST "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Device token created: t1\nStore the token now; it is not shown again.\n"), std::string::npos);
  ASSERT_EQ(platform.requests().size(), 1u);
  // The command names no project, so p can only come from QUORVANE_DEFAULT_PROJECT_ID.
  EXPECT_EQ(platform.requests()[0].body, "{\"projectId\":\"p\"}\n");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
  }
}

// Every command that shows a secret once, into a pipe whose reader is gone, a full device and a
// closed descriptor: exit 1 and the line that names the token to delete, never the note to save it.
TEST(SecretTokensE2E, AStandardOutputThatCannotTakeTheSecretSaysSo) {
  qvtest::FakePlatform platform;
  platform.on("POST", "/v1/device-tokens",
              qvtest::Reply::json(200, R"({"id":"t1","projectId":"p","enabled":true,"preapproved":false,)"
                                       R"("createdAt":"c","token":"qvdt_e2e_secret"})"));
  platform.on(
      "POST", "/v1/site-tokens",
      qvtest::Reply::json(200, R"({"id":"s\u001b]2","siteId":"s1","createdAt":"c","token":"qvst_e2e_secret"})"));
  platform.on("POST", "/v1/site-inbox-notification-tokens",
              qvtest::Reply::json(200, R"({"id":"n3","siteId":"s1","createdAt":"c","token":"qvsbn_e2e_secret"})"));
  const struct {
    std::vector<std::string> args;
    std::string head;  // the line up to the reason
    std::string tail;  // and after it
  } commands[] = {
      {{"device-tokens", "add"},
       "Device token t1 was created, but its value was not delivered: ",
       ". Delete it with `quorvane device-tokens delete t1` and try again.\n"},
      {{"site-tokens", "add", "--site-id", "s1"},
       "Site token s\\u{1b}]2 was created, but its value was not delivered: ",
       ". Delete it with `quorvane site-tokens delete 's\\u{1b}]2'` and try again.\n"},
      {{"site-notification-tokens", "add", "--site-id", "s1"},
       "Site notification token n3 was created, but its value was not delivered: ",
       ". Delete it with `quorvane site-notification-tokens delete n3` and try again.\n"},
  };
  // With its read end closed, the pipe fails a write with EPIPE, error 32. The write end has to
  // stay open for all the runs.
  int closed_reader[2];
  ASSERT_EQ(::pipe(closed_reader), 0);
  ::close(closed_reader[0]);
  // On Linux this device opens normally and fails writes with ENOSPC, so the error appears only
  // when the token is written.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const std::pair<int, std::string> outputs[] = {
      {closed_reader[1], "Broken pipe (os error 32)"},
      {full, "No space left on device (os error 28)"},
      {-1, "Bad file descriptor (os error 9)"},
  };
  for (const auto& c : commands) {
    for (const auto& [fd, reason] : outputs) {
      SCOPED_TRACE(c.args[0] + " " + reason);
      qvtest::RunOptions options = qvtest::against_platform(platform.base_url(), c.args);
      options.stdout_fd = fd;
      const auto run = qvtest::run_quorvane(options);
      // SIGPIPE would by default end a process silently, so exit 1 with a message shows that the
      // failed write was handled.
      EXPECT_EQ(run.exit_code, 1);
      // Compared whole, so a note to store the token would fail the test too.
      EXPECT_EQ(run.err, c.head + reason + c.tail);
    }
  }
  ::close(closed_reader[1]);
  ::close(full);
}

}  // namespace
