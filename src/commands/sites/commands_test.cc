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
constexpr const char* kSite = R"({"id":"s1","name":"Lab","type":"edge","retainRecordingsSeconds":3600.0,"x":[1]})";

TEST(SiteArgs, ParsedArgumentsAndRefusals) {
  auto add = qvtest::parse_as<SiteAddArgs>(
      {"sites", "add", "--name", " Lab ", "--type", "self-hosted", "--type", "edge", "--retain-recordings-seconds",
       "18446744073709551615"});
  ASSERT_TRUE(add.ok()) << add.error();
  EXPECT_EQ(add->request.name, " Lab ");
  EXPECT_EQ(add->request.type, "edge");
  EXPECT_EQ(add->request.retain_recordings_seconds, 18446744073709551615u);

  auto edit = qvtest::parse_as<SiteEditArgs>({"sites", "edit", "  s 1 ", "--name", "-n"});
  ASSERT_TRUE(edit.ok()) << edit.error();
  EXPECT_EQ(edit->site_id, "s 1");
  EXPECT_EQ(edit->request.name, "-n");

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

TEST_F(SitesTest, ListInEachFormatWithoutPagingHints) {
  const Reply many = Reply::json(200, kSites);
  const Reply none = Reply::json(200, "[]");
  const std::vector<std::string> sent = {"GET /v1/sites"};
  check_all({
      {{"sites", "list"}, "GET", "/v1/sites", many, sent,
       " ID   Name   Type          URL          Retain Recordings Seconds \n"
       "------------------------------------------------------------------\n"
       " s1   Lab    edge                       3600.0                    \n"
       " s2   HQ     self-hosted   https://hq   3600                      \n"
       " s3   Bare   edge                                                 \n",
       "", 0},
      {{"sites", "list", "--format", "json"}, "GET", "/v1/sites", many, sent,
       R"({"data":[{"id":"s1","name":"Lab","type":"edge","retainRecordingsSeconds":3600.0},)"
       R"({"id":"s2","name":"HQ","type":"self-hosted","url":"https://hq","retainRecordingsSeconds":3600},)"
       R"({"id":"s3","name":"Bare","type":"edge"}]})"
       "\n",
       "", 0},
      {{"sites", "list", "--format", "csv"}, "GET", "/v1/sites", many, sent,
       "ID,Name,Type,URL,Retain Recordings Seconds\ns1,Lab,edge,,3600.0\ns2,HQ,self-hosted,https://hq,3600\n"
       "s3,Bare,edge,,\n",
       "", 0},
      {{"sites", "list"}, "GET", "/v1/sites", none, sent, "No records found\n", "", 0},
      {{"sites", "list", "--format", "json"}, "GET", "/v1/sites", none, sent, "{\"data\":[]}\n", "", 0},
      {{"sites", "list", "--format", "csv"}, "GET", "/v1/sites", none, sent,
       "ID,Name,Type,URL,Retain Recordings Seconds\n", "", 0},
      {{"sites", "list"}, "GET", "/v1/sites", Reply::json(200, R"([{"id":"s","name":"n","type":"t","url":null}])"),
       sent, "", "Failed to list sites: invalid response: invalid type: null, expected a string at line 1 column 43\n",
       1},
      {{"sites", "list"}, "GET", "/v1/sites", Reply::json(403, R"({"error":"no\u001b[31m"})"), sent, "",
       "Failed to list sites: no\\u{1b}[31m\n", 1},
  });
}

TEST_F(SitesTest, GetAddressesOneSegmentAndTellsNotFoundOnlyForSites) {
  check_all({
      {{"sites", "get", " a/b c ", "--format", "json"}, "GET", "/v1/sites/a%2Fb%20c", Reply::json(200, kSite),
       {"GET /v1/sites/a%2Fb%20c"},
       R"({"id":"s1","name":"Lab","type":"edge","retainRecordingsSeconds":3600.0})"
       "\n",
       "", 0},
      {{"sites", "get", "s1", "--format", "csv"}, "GET", "/v1/sites/s1", Reply::json(200, kSite), {"GET /v1/sites/s1"},
       "ID,Name,Type,URL,Retain Recordings Seconds\ns1,Lab,edge,,3600.0\n", "", 0},
      {{"sites", "get", "s1"}, "GET", "/v1/sites/s1", Reply::json(200, kSite), {"GET /v1/sites/s1"},
       " ID   Name   Type   URL   Retain Recordings Seconds \n"
       "----------------------------------------------------\n"
       " s1   Lab    edge         3600.0                    \n",
       "", 0},
      {{"sites", "get", "s1"}, "GET", "/v1/sites/s1",
       Reply::json(200, R"({"id":"s1","name":"Lab","type":"edge","name":"Lab2"})"), {"GET /v1/sites/s1"}, "",
       "Failed to get site: invalid response: duplicate field `name` at line 1 column 44\n", 1},
      {{"sites", "get", "a/b"}, "GET", "/v1/sites/a%2Fb", Reply::json(404, R"({"error":"Site not found"})"),
       {"GET /v1/sites/a%2Fb"}, "", "Site not found: a/b\n", 1},
      {{"sites", "get", "s1"}, "GET", "/v1/sites/s1", Reply::json(404, R"({"error":"Session not found"})"),
       {"GET /v1/sites/s1"}, "", "Failed to get site: Session not found\n", 1},
      {{"sites", "get", ".."}, "", "", {}, {}, "",
       "Failed to get site: IDs, keys and names must not be empty, '.' or '..'\n", 1},
  });
}

TEST_F(SitesTest, AddSendsWhatWasGivenAndEchoesTheReplyIdSafely) {
  const std::string post = "POST /v1/sites\n";
  check_all({
      {{"sites", "add", "--name", "Lab", "--type", "edge"}, "POST", "/v1/sites", Reply::json(200, kSite),
       {post + R"({"name":"Lab","type":"edge"})" "\n"}, "", "Site created: s1\n", 0},
      {{"sites", "add", "--name", " Lab ", "--type", "self-hosted", "--retain-recordings-seconds", "0"}, "POST",
       "/v1/sites", Reply::json(200, R"({"id":"s\n2","name":"Lab","type":"edge"})"),
       {post + R"({"name":" Lab ","type":"self-hosted","retainRecordingsSeconds":0})" "\n"}, "",
       "Site created: s\\n2\n", 0},
      {{"sites", "add", "--name", "Lab", "--type", "edge"}, "POST", "/v1/sites",
       Reply::json(200, R"({"id":"s1","name":"Lab"})"), {post + R"({"name":"Lab","type":"edge"})" "\n"}, "",
       "Failed to create site: invalid response: missing field `type` at line 1 column 24\n", 1},
      {{"sites", "add", "--name", "Lab", "--type", "edge"}, "POST", "/v1/sites",
       Reply::json(404, R"({"error":"Site not found"})"), {post + R"({"name":"Lab","type":"edge"})" "\n"}, "",
       "Failed to create site: Site not found\n", 1},
  });
}

TEST_F(SitesTest, EditSendsOnlyTheChanges) {
  check_all({
      {{"sites", "edit", "s1"}, "", "", {}, {}, "", "Nothing to update\n", 1},
      {{"sites", "edit", " s1 ", "--url", "https://u"}, "PATCH", "/v1/sites/s1", Reply::json(200, "{}"),
       {"PATCH /v1/sites/s1\n{\"url\":\"https://u\"}\n"}, "", "Site updated: s1\n", 0},
      {{"sites", "edit", "s1", "--url", "u", "--retain-recordings-seconds", "86400", "--name", " N "}, "PATCH",
       "/v1/sites/s1", Reply::json(200, "[1]"),
       {"PATCH /v1/sites/s1\n{\"name\":\" N \",\"retainRecordingsSeconds\":86400,\"url\":\"u\"}\n"}, "",
       "Site updated: s1\n", 0},
      {{"sites", "edit", "s1", "--name", "N"}, "PATCH", "/v1/sites/s1", Reply::text(200, ""),
       {"PATCH /v1/sites/s1\n{\"name\":\"N\"}\n"}, "",
       "Failed to edit site: invalid response: EOF while parsing a value at line 1 column 0\n", 1},
      {{"sites", "edit", "s1", "--name", "N"}, "PATCH", "/v1/sites/s1",
       Reply::json(404, R"({"error":"Site not found"})"), {"PATCH /v1/sites/s1\n{\"name\":\"N\"}\n"}, "",
       "Site not found: s1\n", 1},
  });
}

TEST_F(SitesTest, DeleteAcceptsOnly200) {
  check_all({
      {{"sites", "delete", "s1"}, "DELETE", "/v1/sites/s1", Reply::empty(200), {"DELETE /v1/sites/s1"}, "",
       "Site deleted: s1\n", 0},
      {{"sites", "delete", "s1"}, "DELETE", "/v1/sites/s1", Reply::empty(204), {"DELETE /v1/sites/s1"}, "",
       "Failed to delete site: unexpected status 204\n", 1},
      {{"sites", "delete", "a b"}, "DELETE", "/v1/sites/a%20b", Reply::json(404, R"({"error":"Site not found"})"),
       {"DELETE /v1/sites/a%20b"}, "", "Site not found: a b\n", 1},
      {{"sites", "delete", "s1"}, "DELETE", "/v1/sites/s1", Reply::json(404, R"({"error":"Site token not found"})"),
       {"DELETE /v1/sites/s1"}, "", "Failed to delete site: Site token not found\n", 1},
  });
}

}  // namespace
}  // namespace sites
