// The extensions group in-process against the fake platform.
#include "commands/extensions/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace extensions {
namespace {

using qvtest::Reply;

// One with every key (and one the record does not know), one with nulls, one without the optional keys.
constexpr const char* kList =
    R"([{"id":"e1","name":"viz","publisher":"acme","displayName":"Viz","description":"Plots, fast",)"
    R"("activeVersion":"1.2.0","sha256Sum":"ab12","createdAt":"2024"},)"
    R"({"id":"e2","name":"map","publisher":"acme","displayName":"Map","description":null,"activeVersion":null,)"
    R"("sha256Sum":null},{"id":"e3","name":"x","publisher":"p","displayName":"X"}])";
// The records sit under "data", the unknown `createdAt` is dropped, and an optional key that was
// absent is written as null. So e2, sent with nulls, and e3, sent without the keys, come out with
// the same shape.
constexpr const char* kListJson =
    R"({"data":[{"id":"e1","name":"viz","publisher":"acme","displayName":"Viz","description":"Plots, fast",)"
    R"("activeVersion":"1.2.0","sha256Sum":"ab12"},)"
    R"({"id":"e2","name":"map","publisher":"acme","displayName":"Map","description":null,"activeVersion":null,)"
    R"("sha256Sum":null},)"
    R"({"id":"e3","name":"x","publisher":"p","displayName":"X","description":null,"activeVersion":null,)"
    R"("sha256Sum":null}]})"
    "\n";
// CSV has no null: a null and an absent key both become an empty cell, which is why e2 and e3 end
// in ",,,". The description of e1 is quoted because it holds a comma.
constexpr const char* kListCsv =
    "ID,Name,Publisher,Display Name,Description,Active Version,SHA-256 Sum\n"
    "e1,viz,acme,Viz,\"Plots, fast\",1.2.0,ab12\n"
    "e2,map,acme,Map,,,\n"
    "e3,x,p,X,,,\n";
// The link comes first here and `extra` is a key the record does not know, so the expected output
// shows that neither the server's key order nor its additions reach the user.
constexpr const char* kDetails =
    R"({"zelk":"https://dl/p?sig=1","id":"e1","name":"viz","publisher":"acme","displayName":"Viz","extra":[1]})";
// Keys follow the record's order, the list fields first and `zelk` last. Details are one flat
// object, without the "data" wrapper that a list gets.
constexpr const char* kDetailsJson =
    R"({"id":"e1","name":"viz","publisher":"acme","displayName":"Viz","description":null,"activeVersion":null,)"
    R"("sha256Sum":null,"zelk":"https://dl/p?sig=1"})"
    "\n";

class ExtensionsTest : public qvtest::GroupTest {};

// Runs `list` through JSON, CSV and table output. The empty stderr in the successful rows is what
// proves that no paging hint is printed.
TEST_F(ExtensionsTest, ListRendersTheBareArrayInEachFormatWithoutAHint) {
  const Reply list = Reply::json(200, kList);
  h.default_project("P");  // never sent: the group has no project scope
  // With --format given twice the last one wins: csv then table prints the table's "No records
  // found" for an empty array. The missing `displayName` is reported at column 38, the closing
  // brace of the only object, because only there is the key known to be absent. The 404 row keeps
  // the list prefix although its text says "extension not found".
  check_all({
      {.args = {"extensions", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/extensions",
       .reply = list,
       .requests = {"GET /v1/extensions"},
       .out = kListJson,
       .err = "",
       .exit_code = 0},
      {.args = {"extensions", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/extensions",
       .reply = list,
       .requests = {"GET /v1/extensions"},
       .out = kListCsv,
       .err = "",
       .exit_code = 0},
      {.args = {"extensions", "list", "--format", "csv", "--format", "table"},
       .method = "GET",
       .path = "/v1/extensions",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/extensions"},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"extensions", "list"},
       .method = "GET",
       .path = "/v1/extensions",
       .reply = Reply::json(200, R"([{"id":"e","name":"n","publisher":"p"}])"),
       .requests = {"GET /v1/extensions"},
       .out = "",
       .err = "Failed to list extensions: invalid response: missing field `displayName` at line 1 column 38\n",
       .exit_code = 1},
      {.args = {"extensions", "list"},
       .method = "GET",
       .path = "/v1/extensions",
       .reply = Reply::json(404, R"({"error":"extension not found"})"),
       .requests = {"GET /v1/extensions"},
       .out = "",
       .err = "Failed to list extensions: extension not found\n",
       .exit_code = 1},
  });
  // The widest cells are 2, 4, 9, 12, 11, 14 and 11 characters, 63 in all. Six gaps of 3 and a
  // space at each edge add 20, which gives the 83 dashes. Rows are padded to the same width: the
  // text of e2 ends after 28 characters, so 55 spaces follow, and that of e3 after 26, so 57
  // follow.
  check({.args = {"extensions", "list"},
         .method = "GET",
         .path = "/v1/extensions",
         .reply = list,
         .requests = {"GET /v1/extensions"},
         .out = " ID   Name   Publisher   Display Name   Description   Active Version   SHA-256 Sum \n" +
                std::string(83, '-') +
                "\n e1   viz    acme        Viz            Plots, fast   1.2.0            ab12        \n"
                " e2   map    acme        Map" +
                std::string(55, ' ') +
                "\n"
                " e3   x      p           X" +
                std::string(57, ' ') + "\n",
         .err = "",
         .exit_code = 0});
}

// Checks the three renderings of one record, then how the ID travels and which 404 answers count
// as a missing extension.
TEST_F(ExtensionsTest, GetShowsTheFlatDetailsAndTellsNotFoundApart) {
  // The ID is encoded byte by byte in the path but shown as typed in messages, with its spaces
  // untrimmed: "\xc3\xa9" is sent as %C3%A9. A 404 with an empty body, or with "not found" in
  // another case, names the extension; "org not found" is about something else and keeps its own
  // text. The integer is reported at column 19, where the 5 stands, before the absent `name` is
  // noticed. Rows with an empty method and no requests assert that nothing was sent. The table's
  // link column adds a gap of 3 and 18 characters to the list's 83, hence 104 dashes.
  check_all({
      {.args = {"extensions", "get", "e1", "--format", "json"},
       .method = "GET",
       .path = "/v1/extensions/e1",
       .reply = Reply::json(200, kDetails),
       .requests = {"GET /v1/extensions/e1"},
       .out = kDetailsJson,
       .err = "",
       .exit_code = 0},
      {.args = {"extensions", "get", "--format=csv", "a/b c~._-"},
       .method = "GET",
       .path = "/v1/extensions/a%2Fb%20c~._-",
       .reply = Reply::json(200, kDetails),
       .requests = {"GET /v1/extensions/a%2Fb%20c~._-"},
       .out = "ID,Name,Publisher,Display Name,Description,Active Version,SHA-256 Sum,Download Link\n"
              "e1,viz,acme,Viz,,,,https://dl/p?sig=1\n",
       .err = "",
       .exit_code = 0},
      {.args = {"extensions", "get", "e1"},
       .method = "GET",
       .path = "/v1/extensions/e1",
       .reply = Reply::json(200, kDetails),
       .requests = {"GET /v1/extensions/e1"},
       .out = " ID   Name   Publisher   Display Name   Description   Active Version   SHA-256 Sum   Download Link      "
              "\n" +
              std::string(104, '-') + "\n e1   viz    acme        Viz" + std::string(57, ' ') + "https://dl/p?sig=1 \n",
       .err = "",
       .exit_code = 0},
      {.args = {"extensions", "get", "\xc3\xa9"},
       .method = "GET",
       .path = "/v1/extensions/%C3%A9",
       .reply = Reply::json(404, ""),
       .requests = {"GET /v1/extensions/%C3%A9"},
       .out = "",
       .err = "Extension not found: \xc3\xa9\n",
       .exit_code = 1},
      {.args = {"extensions", "get", " e1 "},
       .method = "GET",
       .path = "/v1/extensions/%20e1%20",
       .reply = Reply::json(404, R"({"error":"NOT FOUND"})"),
       .requests = {"GET /v1/extensions/%20e1%20"},
       .out = "",
       .err = "Extension not found:  e1 \n",
       .exit_code = 1},
      {.args = {"extensions", "get", "e1"},
       .method = "GET",
       .path = "/v1/extensions/e1",
       .reply = Reply::json(404, R"({"error":"Extension not found: e1"})"),
       .requests = {"GET /v1/extensions/e1"},
       .out = "",
       .err = "Extension not found: e1\n",
       .exit_code = 1},
      {.args = {"extensions", "get", "e1"},
       .method = "GET",
       .path = "/v1/extensions/e1",
       .reply = Reply::json(404, R"({"error":"org not found"})"),
       .requests = {"GET /v1/extensions/e1"},
       .out = "",
       .err = "Failed to get extension: org not found\n",
       .exit_code = 1},
      {.args = {"extensions", "get", "e1"},
       .method = "GET",
       .path = "/v1/extensions/e1",
       .reply = Reply::json(200, R"({"id":"e1","zelk":5})"),
       .requests = {"GET /v1/extensions/e1"},
       .out = "",
       .err = "Failed to get extension: invalid response: invalid type: integer `5`, expected a string at line 1 "
              "column 19\n",
       .exit_code = 1},
      {.args = {"extensions", "get", ""},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get extension: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
      {.args = {"extensions", "get", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get extension: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

// Each accepted ID leads to exactly one DELETE, also when the server answers with an error, so a
// retry would break the expected request list.
TEST_F(ExtensionsTest, UnpublishDeletesOnceAndIgnoresTheBody) {
  // The first reply is not JSON and still succeeds, since a 200 is enough and the body is not
  // parsed. The 404 row shows the ID as typed, "a/b", though the path carried a%2Fb. The ID "." is
  // refused before any request, because it would name a path step and not an extension.
  check_all({
      {.args = {"extensions", "unpublish", "e1"},
       .method = "DELETE",
       .path = "/v1/extensions/e1",
       .reply = Reply::text(200, "not json"),
       .requests = {"DELETE /v1/extensions/e1"},
       .out = "",
       .err = "Extension deleted\n",
       .exit_code = 0},
      {.args = {"extensions", "unpublish", "a/b"},
       .method = "DELETE",
       .path = "/v1/extensions/a%2Fb",
       .reply = Reply::json(404, R"({"error":"extension not found"})"),
       .requests = {"DELETE /v1/extensions/a%2Fb"},
       .out = "",
       .err = "Extension not found: a/b\n",
       .exit_code = 1},
      {.args = {"extensions", "unpublish", "e1"},
       .method = "DELETE",
       .path = "/v1/extensions/e1",
       .reply = Reply::json(500, R"({"error":"boom"})"),
       .requests = {"DELETE /v1/extensions/e1"},
       .out = "",
       .err = "Failed to delete extension: boom\n",
       .exit_code = 1},
      {.args = {"extensions", "unpublish", "."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to delete extension: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

TEST(ExtensionArgs, TakeTheIdAsTypedAndRefuseWhatTheyDoNotKnow) {
  // "--" ends the options, so "-e 1" is taken as the ID, dash and space included, and not as a
  // flag.
  auto get = qvtest::parse_as<ExtensionGetArgs>({"extensions", "get", "--", "-e 1"});
  // Must stop the test here on failure, because the next line reads through the parsed value.
  ASSERT_TRUE(get.ok()) << get.error();
  EXPECT_EQ(get->extension_id, "-e 1");
  // Each row pairs a command line with the word its refusal is about: a missing subcommand or ID,
  // or the option or value not accepted. --project-id is among them because the group has no
  // project scope.
  qvtest::expect_refused<ExtensionGetArgs>({
      {{"extensions"}, "extensions"},
      {{"extensions", "get"}, "EXTENSION_ID"},
      {{"extensions", "list", "--project-id", "p"}, "--project-id"},
      {{"extensions", "list", "--format", "yaml"}, "yaml"},
      {{"extensions", "unpublish"}, "EXTENSION_ID"},
  });
}

}  // namespace
}  // namespace extensions
