// The custom-properties group in-process against the fake platform.
#include "commands/custom_properties/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace custom_properties {
namespace {

using qvtest::Reply;

constexpr const char* kFull =
    R"({"id":"c1","key":"color","label":"Color","resourceType":"device","valueType":"enum",)"
    R"("enumValues":["red","blue"],"hasAssociatedData":false,"createdAt":"t"})";
constexpr const char* kSparse =
    R"({"id":"c2","key":"n","label":"N","resourceType":"event","valueType":"number","enumValues":null,)"
    R"("hasAssociatedData":null})";

TEST(CustomPropertyArgs, ParsedArgumentsAndRefusals) {
  auto add = qvtest::parse_as<CustomPropertyAddArgs>(
      {"custom-properties", "add", "--key", " k ", "--label", "-draft", "--resource-type", "device",
       "--value-type", "enum", "--enum-value", "b", "--enum-value", "a", "--enum-value", "b"});
  ASSERT_TRUE(add.ok()) << add.error();
  EXPECT_EQ(add->key, " k ");
  EXPECT_EQ(add->label, "-draft");
  EXPECT_EQ(add->enum_value, (std::vector<std::string>{"b", "a", "b"}));

  auto get = qvtest::parse_as<CustomPropertyGetArgs>({"custom-properties", "get", " c1 ", "--format", "csv"});
  ASSERT_TRUE(get.ok()) << get.error();
  EXPECT_EQ(get->custom_property_id, " c1 ");
  EXPECT_EQ(get->format.format, output::Format::csv);

  qvtest::expect_refused<CustomPropertyAddArgs>({
      {{"custom-properties", "add", "--label", "L", "--resource-type", "d", "--value-type", "v"},
       "--key is required"},
      {{"custom-properties", "add", "--key", "k", "--label", " ", "--resource-type", "d", "--value-type", "v"},
       "cannot be empty"},
      {{"custom-properties", "edit", "c1", "--enum-value", ""}, "cannot be empty"},
      {{"custom-properties", "list", "--format", "xml"}, "xml"},
      {{"custom-properties", "list", "--format", "-x"}, "--format"},
      {{"custom-properties", "get"}, "CUSTOM_PROPERTY_ID is required"},
  });
}

class CustomPropertiesTest : public qvtest::GroupTest {};

TEST_F(CustomPropertiesTest, AddChecksTheValueTypeRuleThenPosts) {
  const std::vector<std::string> base = {"custom-properties", "add", "--key", "k", "--label", "L",
                                         "--resource-type", "device"};
  auto args = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = base;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  const Reply created = Reply::json(200, R"({"id":"new-1","key":"ignored"})");
  check_all({
      {args({"--value-type", "enum"}), "POST", "/v1/custom-properties", created, {}, "",
       "--value-type enum requires at least one --enum-value\n", 1},
      {args({"--value-type", "string", "--enum-value", "a"}), "POST", "/v1/custom-properties", created, {}, "",
       "--enum-value can only be used with --value-type enum or multi-enum, not string\n", 1},
      {args({"--value-type", "Enum", "--enum-value", "a"}), "POST", "/v1/custom-properties", created, {}, "",
       "--enum-value can only be used with --value-type enum or multi-enum, not Enum\n", 1},
      {args({"--value-type", "Enum"}), "POST", "/v1/custom-properties", created,
       {"POST /v1/custom-properties\n"
        R"({"key":"k","label":"L","resourceType":"device","valueType":"Enum"})"
        "\n"},
       "", "Custom property created: new-1\n", 0},
      {args({"--value-type", "multi-enum"}), "POST", "/v1/custom-properties", created,
       {"POST /v1/custom-properties\n"
        R"({"key":"k","label":"L","resourceType":"device","valueType":"multi-enum"})"
        "\n"},
       "", "Custom property created: new-1\n", 0},
      {args({"--value-type", "enum", "--enum-value", "b", "--enum-value", "a", "--enum-value", "b"}), "POST",
       "/v1/custom-properties", created,
       {"POST /v1/custom-properties\n"
        R"({"key":"k","label":"L","resourceType":"device","valueType":"enum","enumValues":["b","a","b"]})"
        "\n"},
       "", "Custom property created: new-1\n", 0},
      {args({"--value-type", "number"}), "POST", "/v1/custom-properties",
       Reply::json(409, R"({"error":"key already exists"})"),
       {"POST /v1/custom-properties\n"
        R"({"key":"k","label":"L","resourceType":"device","valueType":"number"})"
        "\n"},
       "", "Failed to create custom property: key already exists\n", 1},
      // A 404 is no "not found" line here.
      {args({"--value-type", "number"}), "POST", "/v1/custom-properties",
       Reply::json(404, R"({"error":"Custom property not found"})"),
       {"POST /v1/custom-properties\n"
        R"({"key":"k","label":"L","resourceType":"device","valueType":"number"})"
        "\n"},
       "", "Failed to create custom property: Custom property not found\n", 1},
  });
}

TEST_F(CustomPropertiesTest, ListQueriesAndOutputs) {
  const Reply two = Reply::json(200, std::string("[") + kFull + "," + kSparse + "]");
  check_all({
      {{"custom-properties", "list", "--format", "json"}, "GET", "/v1/custom-properties", two,
       {"GET /v1/custom-properties"},
       R"({"data":[{"id":"c1","key":"color","label":"Color","resourceType":"device","valueType":"enum",)"
       R"("enumValues":["red","blue"],"hasAssociatedData":false},)"
       R"({"id":"c2","key":"n","label":"N","resourceType":"event","valueType":"number"}]})"
       "\n",
       "", 0},
      {{"custom-properties", "list", "--format", "csv", "--resource-type", "a b&c"}, "GET",
       "/v1/custom-properties", two, {"GET /v1/custom-properties?resourceType=a+b%26c"},
       "ID,Key,Label,Resource Type,Value Type,Enum Values,Has Associated Data\n"
       "c1,color,Color,device,enum,\"red, blue\",false\n"
       "c2,n,N,event,number,,\n",
       "", 0},
      {{"custom-properties", "list"}, "GET", "/v1/custom-properties", Reply::json(200, "[]"),
       {"GET /v1/custom-properties"}, "No records found\n", "", 0},
      {{"custom-properties", "list", "--format", "csv"}, "GET", "/v1/custom-properties", Reply::json(200, "[]"),
       {"GET /v1/custom-properties"}, "ID,Key,Label,Resource Type,Value Type,Enum Values,Has Associated Data\n",
       "", 0},
      {{"custom-properties", "list", "--format", "json"}, "GET", "/v1/custom-properties",
       Reply::json(200, "[]"), {"GET /v1/custom-properties"}, "{\"data\":[]}\n", "", 0},
      {{"custom-properties", "list", "--resource-type", "event"}, "GET", "/v1/custom-properties",
       Reply::json(403, "{}"), {"GET /v1/custom-properties?resourceType=event"}, "",
       "Failed to list custom properties: forbidden\n", 1},
  });
  check({{"custom-properties", "list"}, "GET", "/v1/custom-properties", two, {"GET /v1/custom-properties"},
         " ID   Key     Label   Resource Type   Value Type   Enum Values   Has Associated Data \n"
         "-------------------------------------------------------------------------------------\n"
         " c1   color   Color   device          enum         red, blue     false               \n"
         " c2   n       N       event           number                                         \n",
         "", 0});
}

TEST_F(CustomPropertiesTest, GetRendersOneRecordAndTellsNotFoundApart) {
  check_all({
      {{"custom-properties", "get", "a/b c", "--format", "json"}, "GET", "/v1/custom-properties/a%2Fb%20c",
       Reply::json(200, kSparse), {"GET /v1/custom-properties/a%2Fb%20c"},
       R"({"id":"c2","key":"n","label":"N","resourceType":"event","valueType":"number"})"
       "\n",
       "", 0},
      {{"custom-properties", "get", "c1", "--format", "csv"}, "GET", "/v1/custom-properties/c1",
       Reply::json(200, kFull), {"GET /v1/custom-properties/c1"},
       "ID,Key,Label,Resource Type,Value Type,Enum Values,Has Associated Data\n"
       "c1,color,Color,device,enum,\"red, blue\",false\n",
       "", 0},
      {{"custom-properties", "get", "c2"}, "GET", "/v1/custom-properties/c2", Reply::json(200, kSparse),
       {"GET /v1/custom-properties/c2"},
       " ID   Key   Label   Resource Type   Value Type   Enum Values   Has Associated Data \n"
       "-----------------------------------------------------------------------------------\n"
       " c2   n     N       event           number                                         \n",
       "", 0},
      {{"custom-properties", "get", "é"}, "GET", "/v1/custom-properties/%C3%A9", Reply::empty(404),
       {"GET /v1/custom-properties/%C3%A9"}, "", "Custom property not found: é\n", 1},
      {{"custom-properties", "get", "x"}, "GET", "/v1/custom-properties/x",
       Reply::json(404, R"({"error":"NOT FOUND"})"), {"GET /v1/custom-properties/x"}, "",
       "Custom property not found: x\n", 1},
      {{"custom-properties", "get", "x"}, "GET", "/v1/custom-properties/x",
       Reply::json(404, R"({"error":"custom property NOT FOUND: x"})"), {"GET /v1/custom-properties/x"}, "",
       "Custom property not found: x\n", 1},
      {{"custom-properties", "get", "x"}, "GET", "/v1/custom-properties/x",
       Reply::json(404, R"({"error":"organization not found"})"), {"GET /v1/custom-properties/x"}, "",
       "Failed to get custom property: organization not found\n", 1},
      {{"custom-properties", "get", ".."}, "", "", {}, {}, "",
       "Failed to get custom property: IDs, keys and names must not be empty, '.' or '..'\n", 1},
  });
  // A reply that does not read prints nothing but the failure.
  for (const char* body : {R"({"id":"c1","key":"k","resourceType":"d","valueType":"v"})",
                           R"({"id":"c1","key":"k","label":null,"resourceType":"d","valueType":"v"})",
                           R"({"id":1,"key":"k","label":"l","resourceType":"d","valueType":"v"})"}) {
    h.platform.clear();
    h.platform.on("GET", "/v1/custom-properties/c1", Reply::json(200, body));
    auto run = h.run({"custom-properties", "get", "c1", "--format", "json"});
    EXPECT_EQ(run.outcome.exit_code, 1) << body;
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_EQ(run.outcome.stderr_text.rfind("Failed to get custom property: invalid response", 0), 0u)
        << run.outcome.stderr_text;
  }
}

TEST_F(CustomPropertiesTest, EditSendsOnlyWhatIsGiven) {
  const Reply ok = Reply::json(200, R"({"whatever":true})");
  check_all({
      {{"custom-properties", "edit", "c1"}, "PATCH", "/v1/custom-properties/c1", ok, {}, "",
       "Nothing to update\n", 1},
      {{"custom-properties", "edit", "c1", "--label", "-New"}, "PATCH", "/v1/custom-properties/c1", ok,
       {"PATCH /v1/custom-properties/c1\n{\"label\":\"-New\"}\n"}, "", "Custom property updated: c1\n", 0},
      {{"custom-properties", "edit", "c 1", "--enum-value", "x"}, "PATCH", "/v1/custom-properties/c%201", ok,
       {"PATCH /v1/custom-properties/c%201\n{\"enumValues\":[\"x\"]}\n"}, "",
       "Custom property updated: c 1\n", 0},
      {{"custom-properties", "edit", "c1", "--enum-value", "b", "--label", "L", "--enum-value", "a"}, "PATCH",
       "/v1/custom-properties/c1", ok,
       {"PATCH /v1/custom-properties/c1\n{\"label\":\"L\",\"enumValues\":[\"b\",\"a\"]}\n"}, "",
       "Custom property updated: c1\n", 0},
      {{"custom-properties", "edit", "c1", "--label", "L"}, "PATCH", "/v1/custom-properties/c1",
       Reply::json(404, ""), {"PATCH /v1/custom-properties/c1\n{\"label\":\"L\"}\n"}, "",
       "Custom property not found: c1\n", 1},
  });
  check({{"custom-properties", "edit", "c1", "--label", "L"}, "PATCH", "/v1/custom-properties/c1",
         Reply::empty(200), {"PATCH /v1/custom-properties/c1\n{\"label\":\"L\"}\n"}, "",
         "Failed to edit custom property: invalid response: EOF while parsing a value at line 1 column 0\n", 1});
}

TEST_F(CustomPropertiesTest, DeleteNeedsExactly200) {
  check_all({
      {{"custom-properties", "delete", "c1"}, "DELETE", "/v1/custom-properties/c1", Reply::empty(200),
       {"DELETE /v1/custom-properties/c1"}, "", "Custom property deleted: c1\n", 0},
      {{"custom-properties", "delete", "c1"}, "DELETE", "/v1/custom-properties/c1", Reply::empty(204),
       {"DELETE /v1/custom-properties/c1"}, "", "Failed to delete custom property: unexpected status 204\n", 1},
      {{"custom-properties", "delete", "c1"}, "DELETE", "/v1/custom-properties/c1",
       Reply::json(404, R"({"error":"Custom Property not found"})"), {"DELETE /v1/custom-properties/c1"}, "",
       "Custom property not found: c1\n", 1},
      {{"custom-properties", "delete", ""}, "", "", {}, {}, "",
       "Failed to delete custom property: IDs, keys and names must not be empty, '.' or '..'\n", 1},
  });
}

}  // namespace
}  // namespace custom_properties
