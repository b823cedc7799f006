// The sites group in-process against the fake platform: list, get, add, edit and delete.
#include "commands/sites/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace sites {
namespace {

using qvtest::Reply;

// Unknown, null and reordered keys; one retention read as a double, one as an integer.
constexpr const char* kSites =
    R"([{"name":"Lab","id":"s1","type":"edge","retainRecordingsSeconds":3600.0,"orgId":"o"},)"
    R"({"id":"s2","name":"HQ","type":"self-hosted","url":"https://hq","retainRecordingsSeconds":3600},)"
    R"({"id":"s3","name":"Bare","type":"edge","url":"","retainRecordingsSeconds":null}])";
// One site for the get and add tests. The retention is written as a double to show that `3600.0`
// is printed as received, `x` is an unknown key with a nested value to be skipped, and `url` is
// absent.
constexpr const char* kSite = R"({"id":"s1","name":"Lab","type":"edge","retainRecordingsSeconds":3600.0,"x":[1]})";

// Parsing alone, with no platform involved: which values are trimmed, which are kept, and which
// are refused.
TEST(SiteArgs, ParsedArgumentsAndRefusals) {
  // `--type` is given twice and the later value wins, so the expected type is `edge`. The
  // retention is the largest unsigned 64-bit number, 2^64-1.
  auto add = qvtest::parse_as<SiteAddArgs>({"sites", "add", "--name", " Lab ", "--type", "self-hosted", "--type",
                                            "edge", "--retain-recordings-seconds", "18446744073709551615"});
  ASSERT_TRUE(add.ok()) << add.error();
  // Names keep their outer blanks; only wholly blank ones are refused.
  EXPECT_EQ(add->request.name, " Lab ");
  EXPECT_EQ(add->request.type, "edge");
  // The `u` suffix is needed because this number does not fit a signed 64-bit type.
  EXPECT_EQ(add->request.retain_recordings_seconds, 18446744073709551615u);

  auto edit = qvtest::parse_as<SiteEditArgs>({"sites", "edit", "  s 1 ", "--name", "-n"});
  ASSERT_TRUE(edit.ok()) << edit.error();
  // Site IDs lose their outer blanks but keep inner ones, so "  s 1 " becomes "s 1".
  EXPECT_EQ(edit->site_id, "s 1");
  // A leading dash does not turn the value into an option.
  EXPECT_EQ(edit->request.name, "-n");

  // Rows name their own subcommand, so edit, get and list are covered here too. The type is
  // case-sensitive: "Edge" is refused with a text that mentions the allowed "self-hosted".
  // Negative and fractional retentions are refused rather than wrapped or rounded, and an empty
  // `--url` is refused, so edit cannot be used to clear a URL.
  qvtest::expect_refused<SiteAddArgs>({
      {{"sites", "add", "--name", "Lab"}, "--type is required"},
      {{"sites", "add", "--name", "Lab", "--type", "Edge"}, "self-hosted"},
      {{"sites", "add", "--name", "  ", "--type", "edge"}, "cannot be empty"},
      {{"sites", "add", "--name", "L", "--type", "edge", "--retain-recordings-seconds", "-1"}, "-1"},
      {{"sites", "add", "--name", "L", "--type", "edge", "--retain-recordings-seconds", "1.5"}, "1.5"},
      {{"sites", "edit", "s1", "--url", ""}, "cannot be empty"},
      {{"sites", "get", " "}, "cannot be empty"},
      {{"sites", "list", "--format", "yaml"}, "yaml"},
      {{"sites"}, "sites"},
  });
}

class SitesTest : public qvtest::GroupTest {};

// Runs the same reply through table, JSON and CSV, then an empty list through the same three, then
// two failures. Exact comparison of both streams means that an extra hint line would fail the
// test.
TEST_F(SitesTest, ListInEachFormatWithoutPagingHints) {
  // Holds a site without `url`, one with both optional fields, and one with an empty URL and null
  // retention, so that each kind of gap is printed in each format.
  const Reply many = Reply::json(200, kSites);
  const Reply none = Reply::json(200, "[]");
  // One plain GET without a query is expected, whatever the format.
  const std::vector<std::string> sent = {"GET /v1/sites"};
  check_all({
      {.args = {"sites", "list"},
       .method = "GET",
       .path = "/v1/sites",
       .reply = many,
       .requests = sent,
       .out = " ID   Name   Type          URL          Retain Recordings Seconds \n"
              "------------------------------------------------------------------\n"
              " s1   Lab    edge                       3600.0                    \n"
              " s2   HQ     self-hosted   https://hq   3600                      \n"
              " s3   Bare   edge                                                 \n",
       .err = "",
       .exit_code = 0},
      {.args = {"sites", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/sites",
       .reply = many,
       .requests = sent,
       .out = R"({"data":[{"id":"s1","name":"Lab","type":"edge","retainRecordingsSeconds":3600.0},)"
              R"({"id":"s2","name":"HQ","type":"self-hosted","url":"https://hq","retainRecordingsSeconds":3600},)"
              R"({"id":"s3","name":"Bare","type":"edge"}]})"
              "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sites", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/sites",
       .reply = many,
       .requests = sent,
       .out = "ID,Name,Type,URL,Retain Recordings Seconds\ns1,Lab,edge,,3600.0\ns2,HQ,self-hosted,https://hq,3600\n"
              "s3,Bare,edge,,\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sites", "list"},
       .method = "GET",
       .path = "/v1/sites",
       .reply = none,
       .requests = sent,
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sites", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/sites",
       .reply = none,
       .requests = sent,
       .out = "{\"data\":[]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sites", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/sites",
       .reply = none,
       .requests = sent,
       .out = "ID,Name,Type,URL,Retain Recordings Seconds\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sites", "list"},
       .method = "GET",
       .path = "/v1/sites",
       .reply = Reply::json(200, R"([{"id":"s","name":"n","type":"t","url":null}])"),
       .requests = sent,
       .out = "",
       .err = "Failed to list sites: invalid response: invalid type: null, expected a string at line 1 column 43\n",
       .exit_code = 1},
      {.args = {"sites", "list"},
       .method = "GET",
       .path = "/v1/sites",
       .reply = Reply::json(403, R"({"error":"no\u001b[31m"})"),
       .requests = sent,
       .out = "",
       .err = "Failed to list sites: no\\u{1b}[31m\n",
       .exit_code = 1},
  });
}

// Covers the path built from an ID, the output for a single record, and the wording of a 404.
TEST_F(SitesTest, GetAddressesOneSegmentAndTellsNotFoundOnlyForSites) {
  // The ID " a/b c " is trimmed first and then encoded, giving the single segment `a%2Fb%20c`. A
  // single record prints as a bare JSON object, without the `data` wrapper that a list has. The
  // second `name` key is reported at column 44, where that key ends. A 404 is worded as "Site not
  // found: a/b" when the server's message is about a site; "Session not found" keeps the prefix
  // "Failed to get site", since something else was missing. The ID ".." fails with no request
  // sent.
  check_all({
      {.args = {"sites", "get", " a/b c ", "--format", "json"},
       .method = "GET",
       .path = "/v1/sites/a%2Fb%20c",
       .reply = Reply::json(200, kSite),
       .requests = {"GET /v1/sites/a%2Fb%20c"},
       .out = R"({"id":"s1","name":"Lab","type":"edge","retainRecordingsSeconds":3600.0})"
              "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sites", "get", "s1", "--format", "csv"},
       .method = "GET",
       .path = "/v1/sites/s1",
       .reply = Reply::json(200, kSite),
       .requests = {"GET /v1/sites/s1"},
       .out = "ID,Name,Type,URL,Retain Recordings Seconds\ns1,Lab,edge,,3600.0\n",
       .err = "",
       .exit_code = 0},
      {.args = {"sites", "get", "s1"},
       .method = "GET",
       .path = "/v1/sites/s1",
       .reply = Reply::json(200, kSite),
       .requests = {"GET /v1/sites/s1"},
       .out = " ID   Name   Type   URL   Retain Recordings Seconds \n"
              "----------------------------------------------------\n"
              " s1   Lab    edge         3600.0                    \n",
       .err = "",
       .exit_code = 0},
      {.args = {"sites", "get", "s1"},
       .method = "GET",
       .path = "/v1/sites/s1",
       .reply = Reply::json(200, R"({"id":"s1","name":"Lab","type":"edge","name":"Lab2"})"),
       .requests = {"GET /v1/sites/s1"},
       .out = "",
       .err = "Failed to get site: invalid response: duplicate field `name` at line 1 column 44\n",
       .exit_code = 1},
      {.args = {"sites", "get", "a/b"},
       .method = "GET",
       .path = "/v1/sites/a%2Fb",
       .reply = Reply::json(404, R"({"error":"Site not found"})"),
       .requests = {"GET /v1/sites/a%2Fb"},
       .out = "",
       .err = "Site not found: a/b\n",
       .exit_code = 1},
      {.args = {"sites", "get", "s1"},
       .method = "GET",
       .path = "/v1/sites/s1",
       .reply = Reply::json(404, R"({"error":"Session not found"})"),
       .requests = {"GET /v1/sites/s1"},
       .out = "",
       .err = "Failed to get site: Session not found\n",
       .exit_code = 1},
      {.args = {"sites", "get", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get site: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

// Checks the exact body of the POST and that the confirmation shows the ID from the reply, with
// control characters escaped.
TEST_F(SitesTest, AddSendsWhatWasGivenAndEchoesTheReplyIdSafely) {
  // Recorded requests are the method and path on one line, then the body and a closing newline;
  // each case appends its own body to this prefix.
  const std::string post = "POST /v1/sites\n";
  // Without the retention option the key is absent from the body, but an explicit 0 is sent,
  // because 0 means keep indefinitely and must differ from not given. The reply ID with a newline
  // prints as `s\n2` on one line. The reply without `type` fails at column 24, its closing brace.
  // A 404 on creation keeps the general prefix, as there is no ID to name.
  check_all({
      {.args = {"sites", "add", "--name", "Lab", "--type", "edge"},
       .method = "POST",
       .path = "/v1/sites",
       .reply = Reply::json(200, kSite),
       .requests = {post + R"({"name":"Lab","type":"edge"})"
                           "\n"},
       .out = "",
       .err = "Site created: s1\n",
       .exit_code = 0},
      {.args = {"sites", "add", "--name", " Lab ", "--type", "self-hosted", "--retain-recordings-seconds", "0"},
       .method = "POST",
       .path = "/v1/sites",
       .reply = Reply::json(200, R"({"id":"s\n2","name":"Lab","type":"edge"})"),
       .requests = {post + R"({"name":" Lab ","type":"self-hosted","retainRecordingsSeconds":0})"
                           "\n"},
       .out = "",
       .err = "Site created: s\\n2\n",
       .exit_code = 0},
      {.args = {"sites", "add", "--name", "Lab", "--type", "edge"},
       .method = "POST",
       .path = "/v1/sites",
       .reply = Reply::json(200, R"({"id":"s1","name":"Lab"})"),
       .requests = {post + R"({"name":"Lab","type":"edge"})"
                           "\n"},
       .out = "",
       .err = "Failed to create site: invalid response: missing field `type` at line 1 column 24\n",
       .exit_code = 1},
      {.args = {"sites", "add", "--name", "Lab", "--type", "edge"},
       .method = "POST",
       .path = "/v1/sites",
       .reply = Reply::json(404, R"({"error":"Site not found"})"),
       .requests = {post + R"({"name":"Lab","type":"edge"})"
                           "\n"},
       .out = "",
       .err = "Failed to create site: Site not found\n",
       .exit_code = 1},
  });
}

// Covers the body of the PATCH, the refusal of an edit without options, and how little is asked of
// the reply.
TEST_F(SitesTest, EditSendsOnlyTheChanges) {
  // The first case sends no request at all. With several options the body follows the order of the
  // request's fields, name, retention, URL, not the order typed. Replies of `{}` and `[1]` both
  // count as success because the content is ignored, but an empty body is not JSON and fails at
  // column 0. The confirmation shows the trimmed ID given by the user, not one from the reply.
  check_all({
      {.args = {"sites", "edit", "s1"},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Nothing to update\n",
       .exit_code = 1},
      {.args = {"sites", "edit", " s1 ", "--url", "https://u"},
       .method = "PATCH",
       .path = "/v1/sites/s1",
       .reply = Reply::json(200, "{}"),
       .requests = {"PATCH /v1/sites/s1\n{\"url\":\"https://u\"}\n"},
       .out = "",
       .err = "Site updated: s1\n",
       .exit_code = 0},
      {.args = {"sites", "edit", "s1", "--url", "u", "--retain-recordings-seconds", "86400", "--name", " N "},
       .method = "PATCH",
       .path = "/v1/sites/s1",
       .reply = Reply::json(200, "[1]"),
       .requests = {"PATCH /v1/sites/s1\n{\"name\":\" N \",\"retainRecordingsSeconds\":86400,\"url\":\"u\"}\n"},
       .out = "",
       .err = "Site updated: s1\n",
       .exit_code = 0},
      {.args = {"sites", "edit", "s1", "--name", "N"},
       .method = "PATCH",
       .path = "/v1/sites/s1",
       .reply = Reply::text(200, ""),
       .requests = {"PATCH /v1/sites/s1\n{\"name\":\"N\"}\n"},
       .out = "",
       .err = "Failed to edit site: invalid response: EOF while parsing a value at line 1 column 0\n",
       .exit_code = 1},
      {.args = {"sites", "edit", "s1", "--name", "N"},
       .method = "PATCH",
       .path = "/v1/sites/s1",
       .reply = Reply::json(404, R"({"error":"Site not found"})"),
       .requests = {"PATCH /v1/sites/s1\n{\"name\":\"N\"}\n"},
       .out = "",
       .err = "Site not found: s1\n",
       .exit_code = 1},
  });
}

// Deletion succeeds on status 200 with an empty body; even another success status is treated as an
// error.
TEST_F(SitesTest, DeleteAcceptsOnly200) {
  // A 204 gives "unexpected status 204" and exit code 1. The ID is encoded in the path but shown
  // as typed in the message, `a%20b` against "a b". A 404 about a site token must not be taken for
  // a missing site, though its text also starts with "Site", so it keeps the general prefix.
  check_all({
      {.args = {"sites", "delete", "s1"},
       .method = "DELETE",
       .path = "/v1/sites/s1",
       .reply = Reply::empty(200),
       .requests = {"DELETE /v1/sites/s1"},
       .out = "",
       .err = "Site deleted: s1\n",
       .exit_code = 0},
      {.args = {"sites", "delete", "s1"},
       .method = "DELETE",
       .path = "/v1/sites/s1",
       .reply = Reply::empty(204),
       .requests = {"DELETE /v1/sites/s1"},
       .out = "",
       .err = "Failed to delete site: unexpected status 204\n",
       .exit_code = 1},
      {.args = {"sites", "delete", "a b"},
       .method = "DELETE",
       .path = "/v1/sites/a%20b",
       .reply = Reply::json(404, R"({"error":"Site not found"})"),
       .requests = {"DELETE /v1/sites/a%20b"},
       .out = "",
       .err = "Site not found: a b\n",
       .exit_code = 1},
      {.args = {"sites", "delete", "s1"},
       .method = "DELETE",
       .path = "/v1/sites/s1",
       .reply = Reply::json(404, R"({"error":"Site token not found"})"),
       .requests = {"DELETE /v1/sites/s1"},
       .out = "",
       .err = "Failed to delete site: Site token not found\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace sites
