// `sites notify-bucket`: the local checks in their order, the token found and sent in place of
// the user's login, and the outcomes.
#include "commands/sites/notify_bucket.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace sites {
namespace {

using qvtest::Reply;

constexpr const char* kPath = "/v1/site-bucket-notifications";
constexpr const char* kToken = "qvsbn_NOTIFY_6e1f0a";
// Ends in a newline because it is compared with the whole of stderr.
constexpr const char* kNoToken =
    "Provide a Site Bucket Notification Token with --token or QUORVANE_SITE_NOTIFICATION_TOKEN\n";

// Builds a command line with every required option and appends the extra arguments. It carries no
// token, so a test has to add --token or set the variable to get past the token lookup.
std::vector<std::string> notify(std::vector<std::string> extra) {
  std::vector<std::string> argv = {
      "sites", "notify-bucket",      "--message-id", "m1", "--file-name", "a/b.mcap", "--bucket-name",
      "bk",    "--storage-provider", "aws"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

TEST(NotifyBucketArgs, HyphenValuesAndRefusals) {
  // Text options take the next argument as it stands, even one that looks like an option: the
  // first --file-name here is the message ID, and the second is the option itself, with -f as its
  // value.
  auto args = qvtest::parse_as<SiteBucketNotificationArgs>(
      {"sites", "notify-bucket", "--message-id", "--file-name", "--file-name", "-f", "--bucket-name", "-b",
       "--storage-provider", "azure", "--token", "-t", "--device-id", " d1 ", "--session-key", " k "});
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(args->request.message_id, "--file-name");
  EXPECT_EQ(args->request.file_name, "-f");
  // The two parsers differ on outer spaces: parse_id trims " d1 " to "d1", while parse_non_blank
  // only refuses blank text and keeps " k " whole.
  EXPECT_EQ(args->request.device_id, "d1");
  EXPECT_EQ(args->request.session_key, " k ");
  EXPECT_EQ(args->token.given, "-t");

  // Each row pairs a command line with a fragment of the expected error. For the two choice
  // options the fragment is the last accepted value, so the error has to list the choices; "AWS"
  // also shows that matching is case-sensitive.
  qvtest::expect_refused<SiteBucketNotificationArgs>({
      {notify({"--token", " "}), "cannot be empty"},
      {notify({"--notification-type", "created"}), "object_removed"},
      {{"sites", "notify-bucket", "--message-id", "m", "--file-name", "f", "--bucket-name", "b", "--storage-provider",
        "AWS"},
       "s3_compatible"},
      {{"sites", "notify-bucket", "--message-id", "m", "--file-name", "f", "--bucket-name", "b"},
       "--storage-provider is required"},
      {notify({"--file-name", ""}), "cannot be empty"},
  });
}

class NotifyBucketTest : public qvtest::GroupTest {};

TEST_F(NotifyBucketTest, ChecksComeInOrderAndNothingIsSentBeforeThey) {
  const std::string azure = "--azure-storage-account-name requires --storage-provider azure\n";
  // The first row breaks both combination rules and has no token, yet only the Azure refusal
  // appears. The second gives --session-key ahead of --device-name, but the refusal follows the
  // order of the table in notification_conflict. The last row has a valid combination and so gets
  // as far as the missing token.
  check_all({
      {.args = notify(
           {"--azure-storage-account-name", "acct", "--notification-type", "object_removed", "--device-id", "d"}),
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = azure,
       .exit_code = 1},
      {.args = notify({"--notification-type", "object_removed", "--session-key", "k", "--device-name", "n"}),
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "--device-name only applies to object_created notifications\n",
       .exit_code = 1},
      {.args = notify({"--notification-type", "object_removed", "--project-id", "p"}),
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "--project-id only applies to object_created notifications\n",
       .exit_code = 1},
      {.args = notify({"--notification-type", "object_removed"}),
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = kNoToken,
       .exit_code = 1},
  });
  // An unset variable, a blank one and one that is not valid UTF-8 (0xff never occurs there) all
  // count as no token. "\t\n" holds control characters but is still reported as missing, because
  // the lookup comes before the scan.
  const struct {
    std::optional<std::string> variable;
  } unusable[] = {{std::nullopt}, {"   "}, {"\t\n"}, {"qvsbn_\xff"}};
  for (const auto& c : unusable) {
    // The harness is shared by all iterations, so the previous value must go before the unset case
    // can mean unset.
    h.env.vars.erase(std::string(kNotificationTokenVariable));
    if (c.variable) h.env.vars[std::string(kNotificationTokenVariable)] = *c.variable;
    check({.args = notify({}),
           .method = "",
           .path = "",
           .reply = {},
           .requests = {},
           .out = "",
           .err = kNoToken,
           .exit_code = 1});
  }
}

TEST_F(NotifyBucketTest, AControlCharacterInTheTokenNeverReachesAHeader) {
  const std::string with_option =
      "The Site Bucket Notification Token from --token contains a control character (a line break copied with "
      "it?); nothing was sent\n";
  const std::string with_variable =
      "The Site Bucket Notification Token from QUORVANE_SITE_NOTIFICATION_TOKEN contains a control character (a "
      "line break copied with it?); nothing was sent\n";
  // A line break followed by a header-like line, a lone trailing line break, DEL, and U+0085 as
  // its two UTF-8 bytes. The second shows that a trailing line break is refused, not trimmed off.
  for (const char* bad : {"qvsbn_A\r\nX-Injected: 1", "qvsbn_A\n", "qvsbn_A\x7f", "qvsbn_A\xc2\x85"}) {
    // From the second round on, the variable still holds the previous bad value; erasing it leaves
    // --token as the only source.
    h.env.vars.erase(std::string(kNotificationTokenVariable));
    check({.args = notify({"--token", bad}),
           .method = "",
           .path = "",
           .reply = {},
           .requests = {},
           .out = "",
           .err = with_option,
           .exit_code = 1});
    // The same value through the variable must give the same refusal, with only the named source
    // changed.
    h.env.vars[std::string(kNotificationTokenVariable)] = bad;
    check({.args = notify({}),
           .method = "",
           .path = "",
           .reply = {},
           .requests = {},
           .out = "",
           .err = with_variable,
           .exit_code = 1});
  }
}

TEST_F(NotifyBucketTest, SendsTheBodyWithTheNotificationTokenOnly) {
  const Reply ok = Reply::json(200, R"({"accepted":true})");
  const std::string sent = "Bucket notification sent: a/b.mcap\n";
  // A default project is configured, yet the first two bodies below have no projectId: this
  // command sends a project only when --project-id is given.
  h.default_project("DEF");
  // Bodies are compared as exact text, so they fix the key order of json_fields and the absence of
  // options that were not given. The last row gives every option: " m " keeps its spaces, and
  // sessionId and sessionKey are both sent, since the command does not drop the key itself.
  check_all({
      {.args = notify({"--token", kToken}),
       .method = "POST",
       .path = kPath,
       .reply = ok,
       .requests = {std::string("POST ") + kPath + "\n" +
                    R"({"messageId":"m1","fileName":"a/b.mcap","bucketName":"bk","storageProvider":"aws"})"
                    "\n"},
       .out = "",
       .err = sent,
       .exit_code = 0},
      {.args = notify({"--token", kToken, "--notification-type", "object_removed"}),
       .method = "POST",
       .path = kPath,
       .reply = ok,
       .requests = {std::string("POST ") + kPath + "\n" +
                    R"({"messageId":"m1","fileName":"a/b.mcap","bucketName":"bk","storageProvider":"aws",)"
                    R"("notificationType":"object_removed"})"
                    "\n"},
       .out = "",
       .err = sent,
       .exit_code = 0},
      {.args = {"sites",
                "notify-bucket",
                "--message-id",
                " m ",
                "--file-name",
                "f",
                "--bucket-name",
                "b",
                "--storage-provider",
                "azure",
                "--azure-storage-account-name",
                "acct",
                "--notification-type",
                "object_created",
                "--device-id",
                "d",
                "--device-name",
                "dn",
                "--project-id",
                "p",
                "--session-id",
                "s",
                "--session-key",
                "k",
                "--token",
                kToken},
       .method = "POST",
       .path = kPath,
       .reply = ok,
       .requests =
           {std::string("POST ") + kPath + "\n" +
            R"({"messageId":" m ","fileName":"f","bucketName":"b","storageProvider":"azure",)"
            R"("azureStorageAccountName":"acct","notificationType":"object_created","deviceId":"d","deviceName":"dn",)"
            R"("projectId":"p","sessionId":"s","sessionKey":"k"})"
            "\n"},
       .out = "",
       .err = "Bucket notification sent: f\n",
       .exit_code = 0},
  });

  // The option wins over the variable, and neither lets the user's own token through.
  h.env.vars[std::string(kNotificationTokenVariable)] = "qvsbn_FROM_ENV";
  // Registered once, this reply serves the three runs below.
  h.platform.on("POST", kPath, ok);
  auto given = h.run(notify({"--token", kToken}));
  // Asserted, not just expected, because indexing an empty list on the next line would be
  // undefined behaviour.
  ASSERT_EQ(given.requests.size(), 1u);
  // The variable is set during this run too, so the header shows which source was taken.
  EXPECT_EQ(given.requests[0].header("Authorization"), std::string("Bearer ") + kToken);
  auto from_env = h.run(notify({}));
  ASSERT_EQ(from_env.requests.size(), 1u);
  EXPECT_EQ(from_env.requests[0].header("Authorization"), "Bearer qvsbn_FROM_ENV");

  // Kept untrimmed: spaces inside the header value reach the platform as they were.
  h.env.vars[std::string(kNotificationTokenVariable)] = "  qvsbn_SPACED";
  auto spaced = h.run(notify({}));
  ASSERT_EQ(spaced.requests.size(), 1u);
  // Three spaces: one separates the scheme from the token, and two belong to the token.
  EXPECT_EQ(spaced.requests[0].header("Authorization"), "Bearer   qvsbn_SPACED");
}

TEST_F(NotifyBucketTest, RunsWithoutASignInAndKeepsTheTokenOutOfDebugLines) {
  // Without the user's bearer token in the environment, the run has to succeed on the notification
  // token alone.
  h.env.vars.erase("QUORVANE_BEARER_TOKEN");
  h.env.vars[std::string(kNotificationTokenVariable)] = kToken;
  h.platform.on("POST", kPath, Reply::json(200, "{}"));
  std::vector<std::string> argv = notify({});
  // Placed ahead of "sites", as an option of the whole program and not of the subcommand.
  argv.insert(argv.begin(), "--debug");
  auto run = h.run(argv);
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0].header("Authorization"), std::string("Bearer ") + kToken);
  // Proves that debug lines were written at all; otherwise the check for the token's absence below
  // would pass on empty output.
  EXPECT_NE(run.streamed_err.find("[DEBUG] POST "), std::string::npos) << run.streamed_err;
  EXPECT_EQ(run.streamed_err.find(kToken), std::string::npos) << run.streamed_err;
}

TEST_F(NotifyBucketTest, FailuresOfTheRequest) {
  // The expected request is the same in every row, because these failures happen only after the
  // body has been sent.
  const std::string body = std::string("POST ") + kPath + "\n" +
                           R"({"messageId":"m1","fileName":"a/b.mcap","bucketName":"bk","storageProvider":"aws"})"
                           "\n";
  // A 401 gets the command's own text and the server's "bad token" is left out, while a 403 passes
  // on the server's "nope". The third row is a 200 whose empty body does not parse as JSON, so
  // even a success status ends with exit code 1.
  check_all({
      {.args = notify({"--token", kToken}),
       .method = "POST",
       .path = kPath,
       .reply = Reply::json(401, R"({"error":"bad token"})"),
       .requests = {body},
       .out = "",
       .err = "Failed to send bucket notification: the API rejected the Site Bucket Notification Token\n",
       .exit_code = 1},
      {.args = notify({"--token", kToken}),
       .method = "POST",
       .path = kPath,
       .reply = Reply::json(403, R"({"error":"nope"})"),
       .requests = {body},
       .out = "",
       .err = "Failed to send bucket notification: nope\n",
       .exit_code = 1},
      {.args = notify({"--token", kToken}),
       .method = "POST",
       .path = kPath,
       .reply = Reply::text(200, ""),
       .requests = {body},
       .out = "",
       .err = "Failed to send bucket notification: invalid response: EOF while parsing a value at line 1 column 0\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace sites
