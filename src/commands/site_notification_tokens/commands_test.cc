// The site-notification-tokens group in-process against the fake platform.
#include "commands/site_notification_tokens/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"
#include "terminal_probe.h"

namespace site_notification_tokens {
namespace {

using qvtest::Reply;

// The same text as the token in kCreated, so a search for it shows where the secret was printed.
constexpr const char* kSecret = "qvsbn_SECRET_51c0ffee9a7d4b21";
// The keys are deliberately out of the record's order: the expected output puts id first and token
// last, which shows that it is written from the record and not copied from the reply.
constexpr const char* kCreated =
    R"({"token":"qvsbn_SECRET_51c0ffee9a7d4b21","createdAt":"c","siteId":"s1","orgId":"o1","id":"n9"})";
// Expected on stderr after a successful add, so stdout holds the record alone and can be piped.
constexpr const char* kNote = "Site notification token created. Save the token now; it is not shown again.\n";
constexpr const char* kPath = "/v1/site-inbox-notification-tokens";

TEST(SiteNotificationTokenArgs, ParsedArgumentsAndRefusals) {
  // The positional id keeps its blanks, both around and inside it.
  auto del = qvtest::parse_as<SiteNotificationTokenDeleteArgs>({"site-notification-tokens", "delete", " n 1 "});
  ASSERT_TRUE(del.ok()) << del.error();
  EXPECT_EQ(del->token_id, " n 1 ");
  // "-s" starts with a dash yet is taken as the value of --site-id, not as another option.
  auto list = qvtest::parse_as<SiteNotificationTokenListArgs>({"site-notification-tokens", "list", "--site-id", "-s"});
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->query.site_id, "-s");

  // A lone blank is trimmed to nothing and refused as empty. The last two rows go beyond add:
  // delete without its id, and the group without a subcommand, must be refused too.
  qvtest::expect_refused<SiteNotificationTokenAddArgs>({
      {{"site-notification-tokens", "add"}, "--site-id is required"},
      {{"site-notification-tokens", "add", "--site-id", " "}, "cannot be empty"},
      {{"site-notification-tokens", "delete"}, "TOKEN_ID"},
      {{"site-notification-tokens"}, "site-notification-tokens"},
  });
}

class SiteNotificationTokensTest : public qvtest::GroupTest {};

// An add succeeds only if the reply holds a secret. Absent, null and empty tokens are treated
// alike: stdout stays empty, the exit code is 1 and the message names the id to delete, because
// the platform has already created the token.
TEST_F(SiteNotificationTokensTest, AddShowsTheSecretOnceOrSaysHowToDeleteATokenWithoutOne) {
  const Reply created = Reply::json(200, kCreated);
  // One expected request serves all the rows, including the one that types " s1 ": the blanks are
  // trimmed before the body is built.
  const std::vector<std::string> sent = {std::string("POST ") + kPath + "\n{\"siteId\":\"s1\"}\n"};
  const std::string missing =
      "Site notification token n9 was created, but the response did not include its value. Delete it with "
      "`quorvane site-notification-tokens delete n9` and try again.\n";
  // The organisation shows up in the JSON row but not in the CSV or table rows, which follow
  // table_columns. The id with a control character is printed escaped on one line and quoted in
  // the suggested command. The 400 row appends the reply's error text to the failure text.
  check_all({
      {.args = {"site-notification-tokens", "add", "--site-id", " s1 ", "--format", "json"},
       .method = "POST",
       .path = kPath,
       .reply = created,
       .requests = sent,
       .out = R"({"id":"n9","orgId":"o1","siteId":"s1","createdAt":"c","token":"qvsbn_SECRET_51c0ffee9a7d4b21"})"
              "\n",
       .err = kNote,
       .exit_code = 0},
      {.args = {"site-notification-tokens", "add", "--site-id", "s1", "--format", "csv"},
       .method = "POST",
       .path = kPath,
       .reply = created,
       .requests = sent,
       .out = "ID,Site ID,Created At,Token\nn9,s1,c,qvsbn_SECRET_51c0ffee9a7d4b21\n",
       .err = kNote,
       .exit_code = 0},
      {.args = {"site-notification-tokens", "add", "--site-id", "s1"},
       .method = "POST",
       .path = kPath,
       .reply = created,
       .requests = sent,
       .out = " ID   Site ID   Created At   Token                         \n"
              "-----------------------------------------------------------\n"
              " n9   s1        c            qvsbn_SECRET_51c0ffee9a7d4b21 \n",
       .err = kNote,
       .exit_code = 0},
      {.args = {"site-notification-tokens", "add", "--site-id", "s1"},
       .method = "POST",
       .path = kPath,
       .reply = Reply::json(200, R"({"id":"n9","siteId":"s1","createdAt":"c"})"),
       .requests = sent,
       .out = "",
       .err = missing,
       .exit_code = 1},
      {.args = {"site-notification-tokens", "add", "--site-id", "s1", "--format", "json"},
       .method = "POST",
       .path = kPath,
       .reply = Reply::json(200, R"({"id":"n9","orgId":null,"siteId":"s1","createdAt":"c","token":null})"),
       .requests = sent,
       .out = "",
       .err = missing,
       .exit_code = 1},
      {.args = {"site-notification-tokens", "add", "--site-id", "s1"},
       .method = "POST",
       .path = kPath,
       .reply = Reply::json(200, R"({"id":"n\r9","siteId":"s1","createdAt":"c","token":""})"),
       .requests = sent,
       .out = "",
       .err = "Site notification token n\\n9 was created, but the response did not include its value. Delete it with "
              "`quorvane site-notification-tokens delete 'n\\n9'` and try again.\n",
       .exit_code = 1},
      {.args = {"site-notification-tokens", "add", "--site-id", "s1"},
       .method = "POST",
       .path = kPath,
       .reply = Reply::json(400, R"({"error":"bad"})"),
       .requests = sent,
       .out = "",
       .err = "Failed to create site notification token: bad\n",
       .exit_code = 1},
  });
}

// A secret that is cut or wrapped cannot be copied and is not shown again, so it must stay whole
// on a narrow terminal, and it must not leak through --debug.
TEST_F(SiteNotificationTokensTest, TheSecretStaysWholeAndOutOfDebugLines) {
  h.platform.on("POST", kPath, Reply::json(200, kCreated));
  // Set up before the run so that the table is laid out for a terminal reporting 30 columns. The
  // secret takes 29 characters, 31 with a blank on either side, so it cannot fit even alone.
  output::ScopedTerminalProbe narrow{
      output::TerminalProbe{[] { return std::optional<std::string>("30"); }, [] { return true; },
                            [] { return std::optional<output::TerminalProbe::SttyOutput>(); }}};
  auto run = h.run({"--debug", "site-notification-tokens", "add", "--site-id", "s1"});
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  // The blank before and the blank and newline after prove that the secret stands unbroken at the
  // end of a line.
  EXPECT_NE(run.outcome.stdout_text.find(std::string(" ") + kSecret + " \n"), std::string::npos)
      << run.outcome.stdout_text;
  // Checked first, because the search below would also pass if no debug lines had been written at
  // all.
  EXPECT_NE(run.streamed_err.find("[DEBUG] POST "), std::string::npos) << run.streamed_err;
  EXPECT_EQ(run.streamed_err.find(kSecret), std::string::npos) << run.streamed_err;
}

// Covers the three output formats of list, the site filter, an unreadable reply, and how delete
// words its failures.
TEST_F(SiteNotificationTokensTest, ListAndDelete) {
  // The organisation is given, null and missing in turn; the last two both leave orgId out of the
  // JSON. The filtered row gets this same reply and still prints n3 of site s2, which shows that
  // filtering is left to the server.
  const Reply three = Reply::json(
      200, R"([{"id":"n1","orgId":"o1","siteId":"s1","createdAt":"c"},{"id":"n2","orgId":null,"siteId":"s1",)"
           R"("createdAt":"d"},{"id":"n3","siteId":"s2","createdAt":"e"}])");
  // GET and DELETE are recorded as method and path alone, with no body line after them.
  const std::string get = std::string("GET ") + kPath;
  const std::string del = std::string("DELETE ") + kPath;
  // Column 25 in the unreadable reply is the last letter of null. A 404 saying "Inbox notification
  // token not found" or "NOT FOUND" becomes the not-found message with the id as typed, while one
  // using the command's own words is passed on as a plain failure. The id "." is refused before
  // anything is sent, so that row expects no request.
  check_all({
      {.args = {"site-notification-tokens", "list", "--format", "json"},
       .method = "GET",
       .path = kPath,
       .reply = three,
       .requests = {get},
       .out =
           R"({"data":[{"id":"n1","orgId":"o1","siteId":"s1","createdAt":"c"},{"id":"n2","siteId":"s1","createdAt":"d"},)"
           R"({"id":"n3","siteId":"s2","createdAt":"e"}]})"
           "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"site-notification-tokens", "list", "--format", "csv", "--site-id", " s1 "},
       .method = "GET",
       .path = kPath,
       .reply = three,
       .requests = {get + "?siteId=s1"},
       .out = "ID,Site ID,Created At\nn1,s1,c\nn2,s1,d\nn3,s2,e\n",
       .err = "",
       .exit_code = 0},
      {.args = {"site-notification-tokens", "list"},
       .method = "GET",
       .path = kPath,
       .reply = Reply::json(200, "[]"),
       .requests = {get},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"site-notification-tokens", "list"},
       .method = "GET",
       .path = kPath,
       .reply = Reply::json(200, R"([{"id":"n1","siteId":null,"createdAt":"c"}])"),
       .requests = {get},
       .out = "",
       .err =
           "Failed to list site notification tokens: invalid response: invalid type: null, expected a string at line 1 "
           "column 25\n",
       .exit_code = 1},
      {.args = {"site-notification-tokens", "delete", "a/b"},
       .method = "DELETE",
       .path = std::string(kPath) + "/a%2Fb",
       .reply = Reply::empty(200),
       .requests = {del + "/a%2Fb"},
       .out = "",
       .err = "Site notification token deleted\n",
       .exit_code = 0},
      {.args = {"site-notification-tokens", "delete", "a/b"},
       .method = "DELETE",
       .path = std::string(kPath) + "/a%2Fb",
       .reply = Reply::json(404, R"({"error":"Inbox notification token not found"})"),
       .requests = {del + "/a%2Fb"},
       .out = "",
       .err = "Site notification token not found: a/b\n",
       .exit_code = 1},
      {.args = {"site-notification-tokens", "delete", "n1"},
       .method = "DELETE",
       .path = std::string(kPath) + "/n1",
       .reply = Reply::json(404, R"({"error":"NOT FOUND"})"),
       .requests = {del + "/n1"},
       .out = "",
       .err = "Site notification token not found: n1\n",
       .exit_code = 1},
      {.args = {"site-notification-tokens", "delete", "n1"},
       .method = "DELETE",
       .path = std::string(kPath) + "/n1",
       .reply = Reply::json(404, R"({"error":"Site notification token not found"})"),
       .requests = {del + "/n1"},
       .out = "",
       .err = "Failed to delete site notification token: Site notification token not found\n",
       .exit_code = 1},
      {.args = {"site-notification-tokens", "delete", "."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to delete site notification token: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace site_notification_tokens
