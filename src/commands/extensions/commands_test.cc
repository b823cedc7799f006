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
constexpr const char* kListJson =
    R"({"data":[{"id":"e1","name":"viz","publisher":"acme","displayName":"Viz","description":"Plots, fast",)"
    R"("activeVersion":"1.2.0","sha256Sum":"ab12"},)"
    R"({"id":"e2","name":"map","publisher":"acme","displayName":"Map","description":null,"activeVersion":null,)"
    R"("sha256Sum":null},)"
    R"({"id":"e3","name":"x","publisher":"p","displayName":"X","description":null,"activeVersion":null,)"
    R"("sha256Sum":null}]})"
    "\n";
constexpr const char* kListCsv =
    "ID,Name,Publisher,Display Name,Description,Active Version,SHA-256 Sum\n"
    "e1,viz,acme,Viz,\"Plots, fast\",1.2.0,ab12\n"
    "e2,map,acme,Map,,,\n"
    "e3,x,p,X,,,\n";
constexpr const char* kDetails =
    R"({"zelk":"https://dl/p?sig=1","id":"e1","name":"viz","publisher":"acme","displayName":"Viz","extra":[1]})";
constexpr const char* kDetailsJson =
    R"({"id":"e1","name":"viz","publisher":"acme","displayName":"Viz","description":null,"activeVersion":null,)"
    R"("sha256Sum":null,"zelk":"https://dl/p?sig=1"})"
    "\n";

class ExtensionsTest : public qvtest::GroupTest {};

TEST_F(ExtensionsTest, ListRendersTheBareArrayInEachFormatWithoutAHint) {
  const Reply list = Reply::json(200, kList);
  h.default_project("P");  // never sent: the group has no project scope
  check_all({
      {{"extensions", "list", "--format", "json"}, "GET", "/v1/extensions", list, {"GET /v1/extensions"}, kListJson,
       "", 0},
      {{"extensions", "list", "--format", "csv"}, "GET", "/v1/extensions", list, {"GET /v1/extensions"}, kListCsv, "",
       0},
      {{"extensions", "list", "--format", "csv", "--format", "table"}, "GET", "/v1/extensions",
       Reply::json(200, "[]"), {"GET /v1/extensions"}, "No records found\n", "", 0},
      {{"extensions", "list"}, "GET", "/v1/extensions",
       Reply::json(200, R"([{"id":"e","name":"n","publisher":"p"}])"), {"GET /v1/extensions"}, "",
       "Failed to list extensions: invalid response: missing field `displayName` at line 1 column 38\n", 1},
      {{"extensions", "list"}, "GET", "/v1/extensions", Reply::json(404, R"({"error":"extension not found"})"),
       {"GET /v1/extensions"}, "", "Failed to list extensions: extension not found\n", 1},
  });
  check({{"extensions", "list"}, "GET", "/v1/extensions", list, {"GET /v1/extensions"},
         " ID   Name   Publisher   Display Name   Description   Active Version   SHA-256 Sum \n" +
             std::string(83, '-') +
             "\n e1   viz    acme        Viz            Plots, fast   1.2.0            ab12        \n"
             " e2   map    acme        Map" + std::string(55, ' ') + "\n"
             " e3   x      p           X" + std::string(57, ' ') + "\n",
         "", 0});
}

TEST_F(ExtensionsTest, GetShowsTheFlatDetailsAndTellsNotFoundApart) {
  check_all({
      {{"extensions", "get", "e1", "--format", "json"}, "GET", "/v1/extensions/e1", Reply::json(200, kDetails),
       {"GET /v1/extensions/e1"}, kDetailsJson, "", 0},
      {{"extensions", "get", "--format=csv", "a/b c~._-"}, "GET", "/v1/extensions/a%2Fb%20c~._-",
       Reply::json(200, kDetails), {"GET /v1/extensions/a%2Fb%20c~._-"},
       "ID,Name,Publisher,Display Name,Description,Active Version,SHA-256 Sum,Download Link\n"
       "e1,viz,acme,Viz,,,,https://dl/p?sig=1\n",
       "", 0},
      {{"extensions", "get", "e1"}, "GET", "/v1/extensions/e1", Reply::json(200, kDetails), {"GET /v1/extensions/e1"},
       " ID   Name   Publisher   Display Name   Description   Active Version   SHA-256 Sum   Download Link      \n" +
           std::string(104, '-') + "\n e1   viz    acme        Viz" + std::string(57, ' ') + "https://dl/p?sig=1 \n",
       "", 0},
      {{"extensions", "get", "\xc3\xa9"}, "GET", "/v1/extensions/%C3%A9", Reply::json(404, ""),
       {"GET /v1/extensions/%C3%A9"}, "", "Extension not found: \xc3\xa9\n", 1},
      {{"extensions", "get", " e1 "}, "GET", "/v1/extensions/%20e1%20", Reply::json(404, R"({"error":"NOT FOUND"})"),
       {"GET /v1/extensions/%20e1%20"}, "", "Extension not found:  e1 \n", 1},
      {{"extensions", "get", "e1"}, "GET", "/v1/extensions/e1",
       Reply::json(404, R"({"error":"Extension not found: e1"})"), {"GET /v1/extensions/e1"}, "",
       "Extension not found: e1\n", 1},
      {{"extensions", "get", "e1"}, "GET", "/v1/extensions/e1", Reply::json(404, R"({"error":"org not found"})"),
       {"GET /v1/extensions/e1"}, "", "Failed to get extension: org not found\n", 1},
      {{"extensions", "get", "e1"}, "GET", "/v1/extensions/e1", Reply::json(200, R"({"id":"e1","zelk":5})"),
       {"GET /v1/extensions/e1"}, "",
       "Failed to get extension: invalid response: invalid type: integer `5`, expected a string at line 1 column 19\n",
       1},
      {{"extensions", "get", ""}, "", "", {}, {}, "",
       "Failed to get extension: IDs, keys and names must not be empty, '.' or '..'\n", 1},
      {{"extensions", "get", ".."}, "", "", {}, {}, "",
       "Failed to get extension: IDs, keys and names must not be empty, '.' or '..'\n", 1},
  });
}

TEST_F(ExtensionsTest, UnpublishDeletesOnceAndIgnoresTheBody) {
  check_all({
      {{"extensions", "unpublish", "e1"}, "DELETE", "/v1/extensions/e1", Reply::text(200, "not json"),
       {"DELETE /v1/extensions/e1"}, "", "Extension deleted\n", 0},
      {{"extensions", "unpublish", "a/b"}, "DELETE", "/v1/extensions/a%2Fb",
       Reply::json(404, R"({"error":"extension not found"})"), {"DELETE /v1/extensions/a%2Fb"}, "",
       "Extension not found: a/b\n", 1},
      {{"extensions", "unpublish", "e1"}, "DELETE", "/v1/extensions/e1", Reply::json(500, R"({"error":"boom"})"),
       {"DELETE /v1/extensions/e1"}, "", "Failed to delete extension: boom\n", 1},
      {{"extensions", "unpublish", "."}, "", "", {}, {}, "",
       "Failed to delete extension: IDs, keys and names must not be empty, '.' or '..'\n", 1},
  });
}

TEST(ExtensionArgs, TakeTheIdAsTypedAndRefuseWhatTheyDoNotKnow) {
  auto get = qvtest::parse_as<ExtensionGetArgs>({"extensions", "get", "--", "-e 1"});
  ASSERT_TRUE(get.ok()) << get.error();
  EXPECT_EQ(get->extension_id, "-e 1");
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
