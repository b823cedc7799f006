// The site-tokens group in-process against the fake platform.
#include "commands/site_tokens/commands.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/group_test.h"
#include "terminal_probe.h"

namespace site_tokens {
namespace {

using qvtest::Reply;

// Runs the token commands against canned platform replies and compares the requests sent, standard
// output, standard error and exit code exactly. Parsing is tested on its own first, then adding,
// then where the secret may appear, then listing and deleting. The secret is searched for in
// output and files, so this literal must stay equal to the token inside `kCreated`.
constexpr const char* kSecret = "qvst_SECRET_8d2e61b0c4a94f7e";
// The keys are in a different order from the printed columns, and `orgId` is not a field of the
// record, so a passing test also shows that reply order does not matter and unknown keys are
// dropped.
constexpr const char* kCreated =
    R"({"token":"qvst_SECRET_8d2e61b0c4a94f7e","createdAt":"c","siteId":"s1","id":"t9","orgId":"o"})";
// Expected on standard error, which leaves standard output holding just the JSON, CSV or table for
// a script to read.
constexpr const char* kNote = "Site token created. Save the token now; it is not shown again.\n";

// Every file under `dir` that holds `needle`.
std::vector<std::string> files_holding(const std::string& dir, const std::string& needle) {
  // Results follow directory iteration order, which is unspecified; a caller that expects several
  // paths would have to sort them.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // The recursive iterator yields directories as well, and those have no contents to read.
    if (!entry.is_regular_file()) continue;
    // Binary mode keeps the bytes as stored, with no newline translation on platforms that do it.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    // An empty file inserts no characters and sets the fail bit on `bytes`, but `str()` still
    // returns an empty string, so the search below simply finds nothing.
    bytes << in.rdbuf();
    // The search covers the whole file as one string, so no line or buffer boundary can split a
    // match.
    if (bytes.str().find(needle) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

// Covers what parsing does to values before any request is made: which ones are kept as typed and
// which command lines are refused.
TEST(SiteTokenArgs, ParsedArgumentsAndRefusals) {
  auto del = qvtest::parse_as<SiteTokenDeleteArgs>({"site-tokens", "delete", " t 1 "});
  ASSERT_TRUE(del.ok()) << del.error();
  // The delete ID keeps its outer and inner blanks, unlike `--site-id`, whose parser trims the
  // ends.
  EXPECT_EQ(del->site_token_id, " t 1 ");
  // A value that starts with a dash is taken as the value of `--site-id`, not as another option.
  auto add = qvtest::parse_as<SiteTokenAddArgs>({"site-tokens", "add", "--site-id", "-s1"});
  ASSERT_TRUE(add.ok()) << add.error();
  EXPECT_EQ(add->request.site_id, "-s1");

  // Each row pairs a command line with text expected in its refusal. A blank or empty `--site-id`
  // is refused for both add and list, so on list it cannot silently turn into an unfiltered
  // request. The last row gives the group without a subcommand.
  qvtest::expect_refused<SiteTokenAddArgs>({
      {{"site-tokens", "add"}, "--site-id is required"},
      {{"site-tokens", "add", "--site-id", "  "}, "cannot be empty"},
      {{"site-tokens", "list", "--site-id", ""}, "cannot be empty"},
      {{"site-tokens", "delete"}, "SITE_TOKEN_ID"},
      {{"site-tokens"}, "site-tokens"},
  });
}

class SiteTokensTest : public qvtest::GroupTest {};

// Separates three results of a create call: a token with a value is printed with the note, a token
// without a value gives an error naming its ID, and a reply that cannot be read or a refused
// request gives "Failed to create site token".
TEST_F(SiteTokensTest, AddShowsTheSecretOnceOrSaysHowToDeleteATokenWithoutOne) {
  const Reply created = Reply::json(200, kCreated);
  // The expected body has the trimmed ID, so the first case, which passes " s1 ", shows that the
  // blanks go before sending.
  const std::vector<std::string> sent = {"POST /v1/site-tokens\n{\"siteId\":\"s1\"}\n"};
  // Null and empty tokens must give this same text, with exit code 1 and nothing on standard
  // output. The ID is included because the token already exists on the server and has to be
  // deleted by it.
  const std::string missing =
      "Site token t9 was created, but the response did not include its value. Delete it with "
      "`quorvane site-tokens delete t9` and try again.\n";
  check_all({
      {.args = {"site-tokens", "add", "--site-id", " s1 ", "--format", "json"},
       .method = "POST",
       .path = "/v1/site-tokens",
       .reply = created,
       .requests = sent,
       .out = R"({"id":"t9","siteId":"s1","createdAt":"c","token":"qvst_SECRET_8d2e61b0c4a94f7e"})"
              "\n",
       .err = kNote,
       .exit_code = 0},
      {.args = {"site-tokens", "add", "--site-id", "s1", "--format", "csv"},
       .method = "POST",
       .path = "/v1/site-tokens",
       .reply = created,
       .requests = sent,
       .out = "ID,Site ID,Created At,Token\nt9,s1,c,qvst_SECRET_8d2e61b0c4a94f7e\n",
       .err = kNote,
       .exit_code = 0},
      {.args = {"site-tokens", "add", "--site-id", "s1"},
       .method = "POST",
       .path = "/v1/site-tokens",
       .reply = created,
       .requests = sent,
       .out = " ID   Site ID   Created At   Token                        \n"
              "----------------------------------------------------------\n"
              " t9   s1        c            qvst_SECRET_8d2e61b0c4a94f7e \n",
       .err = kNote,
       .exit_code = 0},
      {.args = {"site-tokens", "add", "--site-id", "s1", "--format", "csv"},
       .method = "POST",
       .path = "/v1/site-tokens",
       .reply = Reply::json(200, R"({"id":"t9","siteId":"s1","createdAt":"c","token":" "})"),
       .requests = sent,
       .out = "ID,Site ID,Created At,Token\nt9,s1,c, \n",
       .err = kNote,
       .exit_code = 0},
      {.args = {"site-tokens", "add", "--site-id", "s1"},
       .method = "POST",
       .path = "/v1/site-tokens",
       .reply = Reply::json(200, R"({"id":"t9","siteId":"s1","createdAt":"c","token":null})"),
       .requests = sent,
       .out = "",
       .err = missing,
       .exit_code = 1},
      {.args = {"site-tokens", "add", "--site-id", "s1", "--format", "json"},
       .method = "POST",
       .path = "/v1/site-tokens",
       .reply = Reply::json(200, R"({"id":"t9","siteId":"s1","createdAt":"c","token":""})"),
       .requests = sent,
       .out = "",
       .err = missing,
       .exit_code = 1},
      {.args = {"site-tokens", "add", "--site-id", "s1"},
       .method = "POST",
       .path = "/v1/site-tokens",
       .reply = Reply::json(200, R"({"id":"t\u001b]9","siteId":"s1","createdAt":"c"})"),
       .requests = sent,
       .out = "",
       .err = "Site token t\\u{1b}]9 was created, but the response did not include its value. Delete it with "
              "`quorvane site-tokens delete 't\\u{1b}]9'` and try again.\n",
       .exit_code = 1},
      {.args = {"site-tokens", "add", "--site-id", "s1"},
       .method = "POST",
       .path = "/v1/site-tokens",
       .reply = Reply::json(200, R"({"id":"t9","createdAt":"c","token":"x"})"),
       .requests = sent,
       .out = "",
       .err = "Failed to create site token: invalid response: missing field `siteId` at line 1 column 39\n",
       .exit_code = 1},
      {.args = {"site-tokens", "add", "--site-id", "s1"},
       .method = "POST",
       .path = "/v1/site-tokens",
       .reply = Reply::json(404, R"({"error":"Site not found"})"),
       .requests = sent,
       .out = "",
       .err = "Failed to create site token: Site not found\n",
       .exit_code = 1},
  });
}

// Checks two things in one debug run: a narrow terminal does not break the secret over lines, and
// the secret reaches neither the streamed output nor a file under the test's home directory.
TEST_F(SiteTokensTest, TheSecretStaysWholeAndOutOfDebugLinesAndFiles) {
  h.platform.on("POST", "/v1/site-tokens", Reply::json(200, kCreated));
  // The three lambdas answer with the width text "30", with true, and with no stty output, so the
  // layout does not depend on the terminal that runs the tests. The object has to outlive the run
  // below.
  output::ScopedTerminalProbe narrow{
      output::TerminalProbe{[] { return std::optional<std::string>("30"); }, [] { return true; },
                            [] { return std::optional<output::TerminalProbe::SttyOutput>(); }}};
  auto run = h.run({"--debug", "site-tokens", "add", "--site-id", "s1"});
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  // Exact equality also shows that the debug lines are kept apart from the outcome's own error
  // text; they are looked for in `streamed_err` below.
  EXPECT_EQ(run.outcome.stderr_text, kNote);
  // Only the other columns give way to fit 30 columns; the secret keeps one line.
  std::string header = " ID   Site ID   C   Token                        \n";
  // "Created At" shrinks to one character per line, so its other letters each get a row. The 16
  // blanks in front span the ID and Site ID columns (1+2+3+7+3), and the 32 behind span the gap,
  // the 28-character secret and the last blank (3+28+1).
  for (char c : std::string("reatedAt")) header += std::string("                ") + c + std::string(32, ' ') + "\n";
  // The rule is 49 wide, 16+1+32, which is over the 30 asked for: the table overflows rather than
  // split the secret.
  EXPECT_EQ(run.outcome.stdout_text, header + std::string(49, '-') + "\n t9   s1        c   " + kSecret + " \n");
  // Without proof that debug lines were written, the next check would also pass on an empty
  // stream.
  EXPECT_NE(run.streamed_err.find("[DEBUG] POST "), std::string::npos) << run.streamed_err;
  EXPECT_EQ(run.streamed_err.find(kSecret), std::string::npos) << run.streamed_err;
  EXPECT_EQ(run.streamed_out.find(kSecret), std::string::npos);
  // Comparing with an empty list rather than testing for emptiness makes a failure print the paths
  // of the files concerned.
  EXPECT_EQ(files_holding(h.home.path(), kSecret), std::vector<std::string>{});
}

// Covers the list in its three formats, replies it must reject, and how deletion words its errors.
TEST_F(SiteTokensTest, ListAndDelete) {
  // `orgId` must not show up in any output, since the record has no such field.
  const Reply one = Reply::json(200, R"([{"id":"t1","siteId":"s1","createdAt":"c","orgId":"o"}])");
  // An empty list prints differently by format: a sentence for the table, an empty `data` array
  // for JSON and the header row alone for CSV.
  const Reply none = Reply::json(200, "[]");
  // In the query " s 1&x " is trimmed and sent as `s+1%26x`, while in a path a blank becomes `%20`
  // and a slash `%2F`. A duplicate key is reported at column 53, the end of the second `createdAt`
  // key, before its value is read. For deletion, a 404 that says "Site token not found" or has an
  // empty error names the ID, but "Site not found" keeps the general prefix. The IDs ".." and ""
  // fail before any request, hence the empty method and request list.
  check_all({
      {.args = {"site-tokens", "list"},
       .method = "GET",
       .path = "/v1/site-tokens",
       .reply = one,
       .requests = {"GET /v1/site-tokens"},
       .out = " ID   Site ID   Created At \n---------------------------\n t1   s1        c          \n",
       .err = "",
       .exit_code = 0},
      {.args = {"site-tokens", "list", "--format", "json", "--site-id", " s 1&x "},
       .method = "GET",
       .path = "/v1/site-tokens",
       .reply = one,
       .requests = {"GET /v1/site-tokens?siteId=s+1%26x"},
       .out = R"({"data":[{"id":"t1","siteId":"s1","createdAt":"c"}]})"
              "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"site-tokens", "list"},
       .method = "GET",
       .path = "/v1/site-tokens",
       .reply = none,
       .requests = {"GET /v1/site-tokens"},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"site-tokens", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/site-tokens",
       .reply = none,
       .requests = {"GET /v1/site-tokens"},
       .out = "{\"data\":[]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"site-tokens", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/site-tokens",
       .reply = none,
       .requests = {"GET /v1/site-tokens"},
       .out = "ID,Site ID,Created At\n",
       .err = "",
       .exit_code = 0},
      {.args = {"site-tokens", "list"},
       .method = "GET",
       .path = "/v1/site-tokens",
       .reply = Reply::json(200, R"([{"id":"t1","siteId":"s1"}])"),
       .requests = {"GET /v1/site-tokens"},
       .out = "",
       .err = "Failed to list site tokens: invalid response: missing field `createdAt` at line 1 column 26\n",
       .exit_code = 1},
      {.args = {"site-tokens", "list"},
       .method = "GET",
       .path = "/v1/site-tokens",
       .reply = Reply::json(200, R"({"data":[]})"),
       .requests = {"GET /v1/site-tokens"},
       .out = "",
       .err =
           "Failed to list site tokens: invalid response: invalid type: map, expected a sequence at line 1 column 0\n",
       .exit_code = 1},
      {.args = {"site-tokens", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/site-tokens",
       .reply = Reply::json(200, R"([{"id":"t1","siteId":"s1","createdAt":"c","createdAt":"d"}])"),
       .requests = {"GET /v1/site-tokens"},
       .out = "",
       .err = "Failed to list site tokens: invalid response: duplicate field `createdAt` at line 1 column 53\n",
       .exit_code = 1},
      {.args = {"site-tokens", "delete", "t1"},
       .method = "DELETE",
       .path = "/v1/site-tokens/t1",
       .reply = Reply::empty(200),
       .requests = {"DELETE /v1/site-tokens/t1"},
       .out = "",
       .err = "Site token deleted\n",
       .exit_code = 0},
      {.args = {"site-tokens", "delete", "a/b"},
       .method = "DELETE",
       .path = "/v1/site-tokens/a%2Fb",
       .reply = Reply::json(404, R"({"error":"Site token not found"})"),
       .requests = {"DELETE /v1/site-tokens/a%2Fb"},
       .out = "",
       .err = "Site token not found: a/b\n",
       .exit_code = 1},
      {.args = {"site-tokens", "delete", " t1"},
       .method = "DELETE",
       .path = "/v1/site-tokens/%20t1",
       .reply = Reply::json(404, R"({"error":""})"),
       .requests = {"DELETE /v1/site-tokens/%20t1"},
       .out = "",
       .err = "Site token not found:  t1\n",
       .exit_code = 1},
      {.args = {"site-tokens", "delete", "t1"},
       .method = "DELETE",
       .path = "/v1/site-tokens/t1",
       .reply = Reply::json(404, R"({"error":"Site not found"})"),
       .requests = {"DELETE /v1/site-tokens/t1"},
       .out = "",
       .err = "Failed to delete site token: Site not found\n",
       .exit_code = 1},
      {.args = {"site-tokens", "delete", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to delete site token: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
      {.args = {"site-tokens", "delete", ""},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to delete site token: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace site_tokens
