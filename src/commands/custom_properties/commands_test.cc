// The custom-properties group in-process against the fake platform.
#include "commands/custom_properties/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace custom_properties {
namespace {

using qvtest::Reply;

// Runs the command group against a fake platform and compares the requests sent, both output
// streams and the exit code. Most cases are table rows: a command line, the reply registered for a
// method and path, and the expected results, handed to `check_all` or `check`. An empty `requests`
// list states that the command must stop before it reaches the network. Data goes to stdout, while
// confirmations and failures go to stderr. This first record has each field filled, plus a
// `createdAt` that CustomProperty does not declare, so reading must pass over it and output must
// not show it.
constexpr const char* kFull = R"({"id":"c1","key":"color","label":"Color","resourceType":"device","valueType":"enum",)"
                              R"("enumValues":["red","blue"],"hasAssociatedData":false,"createdAt":"t"})";
// Both nulls must read as absent: `enumValues` becomes an empty list and `hasAssociatedData` an
// unset optional. Written back as JSON the two fields disappear, and in CSV and tables their cells
// are blank.
constexpr const char* kSparse =
    R"({"id":"c2","key":"n","label":"N","resourceType":"event","valueType":"number","enumValues":null,)"
    R"("hasAssociatedData":null})";

// The accepted cases look at the filled argument structs rather than at any output, so they pin
// down what `run` will receive.
TEST(CustomPropertyArgs, ParsedArgumentsAndRefusals) {
  // `-draft` starts with a dash but must be taken as the label's value, not as another flag.
  auto add = qvtest::parse_as<CustomPropertyAddArgs>({"custom-properties", "add", "--key", " k ", "--label", "-draft",
                                                      "--resource-type", "device", "--value-type", "enum",
                                                      "--enum-value", "b", "--enum-value", "a", "--enum-value", "b"});
  ASSERT_TRUE(add.ok()) << add.error();
  // Blank text is refused, yet accepted text is not trimmed: ` k ` keeps both spaces.
  EXPECT_EQ(add->key, " k ");
  EXPECT_EQ(add->label, "-draft");
  // Repeated flags append in command-line order and duplicates stay, since the order is the
  // display order sent to the server.
  EXPECT_EQ(add->enum_value, (std::vector<std::string>{"b", "a", "b"}));

  auto get = qvtest::parse_as<CustomPropertyGetArgs>({"custom-properties", "get", " c1 ", "--format", "csv"});
  ASSERT_TRUE(get.ok()) << get.error();
  // A positional id is kept as typed too, spaces included.
  EXPECT_EQ(get->custom_property_id, " c1 ");
  EXPECT_EQ(get->format.format, output::Format::csv);

  // Each row pairs a command line with text its refusal must contain. In the first row `d` and `v`
  // are not types the help names, yet the complaint is about the missing key, as the parser does
  // not check type names. A label of one space and an empty enum value both fail in
  // `parse_non_blank`.
  qvtest::expect_refused<CustomPropertyAddArgs>({
      {{"custom-properties", "add", "--label", "L", "--resource-type", "d", "--value-type", "v"}, "--key is required"},
      {{"custom-properties", "add", "--key", "k", "--label", " ", "--resource-type", "d", "--value-type", "v"},
       "cannot be empty"},
      {{"custom-properties", "edit", "c1", "--enum-value", ""}, "cannot be empty"},
      {{"custom-properties", "list", "--format", "xml"}, "xml"},
      {{"custom-properties", "list", "--format", "-x"}, "--format"},
      {{"custom-properties", "get"}, "CUSTOM_PROPERTY_ID is required"},
  });
}

// Adds nothing to the base; it gives these tests their own suite name, while `check`, `check_all`
// and the harness `h` are inherited.
class CustomPropertiesTest : public qvtest::GroupTest {};

// The refused rows still register a successful reply, so if a check in `run` were lost, the row
// would fail with an unexpected POST and a confirmation.
TEST_F(CustomPropertiesTest, AddChecksTheValueTypeRuleThenPosts) {
  // Complete except for --value-type, which each row supplies along with its enum values.
  const std::vector<std::string> base = {"custom-properties", "add", "--key",           "k",
                                         "--label",           "L",   "--resource-type", "device"};
  // Builds a fresh copy of `base` on each call, so flags from one row do not leak into the next.
  auto args = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = base;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // Only `id` is read from a create reply; the extra `key` must not disturb it, and the
  // confirmation prints `new-1`.
  const Reply created = Reply::json(200, R"({"id":"new-1","key":"ignored"})");
  // `Enum` appears twice: with a value it is refused, because it equals neither `enum` nor
  // `multi-enum`, and alone it is posted unchanged. `multi-enum` without values is posted with no
  // `enumValues` field at all. The values b, a, b go out in that order with the duplicate kept.
  // For the 409, the server's own error text follows the command's prefix.
  check_all({
      {.args = args({"--value-type", "enum"}),
       .method = "POST",
       .path = "/v1/custom-properties",
       .reply = created,
       .requests = {},
       .out = "",
       .err = "--value-type enum requires at least one --enum-value\n",
       .exit_code = 1},
      {.args = args({"--value-type", "string", "--enum-value", "a"}),
       .method = "POST",
       .path = "/v1/custom-properties",
       .reply = created,
       .requests = {},
       .out = "",
       .err = "--enum-value can only be used with --value-type enum or multi-enum, not string\n",
       .exit_code = 1},
      {.args = args({"--value-type", "Enum", "--enum-value", "a"}),
       .method = "POST",
       .path = "/v1/custom-properties",
       .reply = created,
       .requests = {},
       .out = "",
       .err = "--enum-value can only be used with --value-type enum or multi-enum, not Enum\n",
       .exit_code = 1},
      {.args = args({"--value-type", "Enum"}),
       .method = "POST",
       .path = "/v1/custom-properties",
       .reply = created,
       .requests = {"POST /v1/custom-properties\n"
                    R"({"key":"k","label":"L","resourceType":"device","valueType":"Enum"})"
                    "\n"},
       .out = "",
       .err = "Custom property created: new-1\n",
       .exit_code = 0},
      {.args = args({"--value-type", "multi-enum"}),
       .method = "POST",
       .path = "/v1/custom-properties",
       .reply = created,
       .requests = {"POST /v1/custom-properties\n"
                    R"({"key":"k","label":"L","resourceType":"device","valueType":"multi-enum"})"
                    "\n"},
       .out = "",
       .err = "Custom property created: new-1\n",
       .exit_code = 0},
      {.args = args({"--value-type", "enum", "--enum-value", "b", "--enum-value", "a", "--enum-value", "b"}),
       .method = "POST",
       .path = "/v1/custom-properties",
       .reply = created,
       .requests = {"POST /v1/custom-properties\n"
                    R"({"key":"k","label":"L","resourceType":"device","valueType":"enum","enumValues":["b","a","b"]})"
                    "\n"},
       .out = "",
       .err = "Custom property created: new-1\n",
       .exit_code = 0},
      {.args = args({"--value-type", "number"}),
       .method = "POST",
       .path = "/v1/custom-properties",
       .reply = Reply::json(409, R"({"error":"key already exists"})"),
       .requests = {"POST /v1/custom-properties\n"
                    R"({"key":"k","label":"L","resourceType":"device","valueType":"number"})"
                    "\n"},
       .out = "",
       .err = "Failed to create custom property: key already exists\n",
       .exit_code = 1},
      // A 404 is no "not found" line here.
      {args({"--value-type", "number"}),
       "POST",
       "/v1/custom-properties",
       Reply::json(404, R"({"error":"Custom property not found"})"),
       {"POST /v1/custom-properties\n"
        R"({"key":"k","label":"L","resourceType":"device","valueType":"number"})"
        "\n"},
       "",
       "Failed to create custom property: Custom property not found\n",
       1},
  });
}

// Renders the same two records as JSON, CSV and table, then covers the empty list in each format
// and a refused request.
TEST_F(CustomPropertiesTest, ListQueriesAndOutputs) {
  // One record with enum values and a boolean and one with neither, so each format shows both
  // present and absent values.
  const Reply two = Reply::json(200, std::string("[") + kFull + "," + kSparse + "]");
  // An empty list differs by format: the table gives way to "No records found", CSV keeps its
  // header row, and JSON keeps the wrapper as {"data":[]}. In the query `a b&c` becomes `a+b%26c`,
  // with a plus for the space, whereas a path segment uses %20. The comma inside "red, blue"
  // forces quotes around that CSV cell. The 403 has no error text in its body, so the message
  // falls back to "forbidden".
  check_all({
      {.args = {"custom-properties", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/custom-properties",
       .reply = two,
       .requests = {"GET /v1/custom-properties"},
       .out = R"({"data":[{"id":"c1","key":"color","label":"Color","resourceType":"device","valueType":"enum",)"
              R"("enumValues":["red","blue"],"hasAssociatedData":false},)"
              R"({"id":"c2","key":"n","label":"N","resourceType":"event","valueType":"number"}]})"
              "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"custom-properties", "list", "--format", "csv", "--resource-type", "a b&c"},
       .method = "GET",
       .path = "/v1/custom-properties",
       .reply = two,
       .requests = {"GET /v1/custom-properties?resourceType=a+b%26c"},
       .out = "ID,Key,Label,Resource Type,Value Type,Enum Values,Has Associated Data\n"
              "c1,color,Color,device,enum,\"red, blue\",false\n"
              "c2,n,N,event,number,,\n",
       .err = "",
       .exit_code = 0},
      {.args = {"custom-properties", "list"},
       .method = "GET",
       .path = "/v1/custom-properties",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/custom-properties"},
       .out = "No records found\n",
       .err = "",
       .exit_code = 0},
      {.args = {"custom-properties", "list", "--format", "csv"},
       .method = "GET",
       .path = "/v1/custom-properties",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/custom-properties"},
       .out = "ID,Key,Label,Resource Type,Value Type,Enum Values,Has Associated Data\n",
       .err = "",
       .exit_code = 0},
      {.args = {"custom-properties", "list", "--format", "json"},
       .method = "GET",
       .path = "/v1/custom-properties",
       .reply = Reply::json(200, "[]"),
       .requests = {"GET /v1/custom-properties"},
       .out = "{\"data\":[]}\n",
       .err = "",
       .exit_code = 0},
      {.args = {"custom-properties", "list", "--resource-type", "event"},
       .method = "GET",
       .path = "/v1/custom-properties",
       .reply = Reply::json(403, "{}"),
       .requests = {"GET /v1/custom-properties?resourceType=event"},
       .out = "",
       .err = "Failed to list custom properties: forbidden\n",
       .exit_code = 1},
  });
  // Without --format the output is a table. Columns are as wide as their longest cell or heading,
  // so `Key` is padded to the five letters of `color`, and absent values are padded with spaces,
  // which leaves trailing blanks that the comparison includes.
  check({.args = {"custom-properties", "list"},
         .method = "GET",
         .path = "/v1/custom-properties",
         .reply = two,
         .requests = {"GET /v1/custom-properties"},
         .out = " ID   Key     Label   Resource Type   Value Type   Enum Values   Has Associated Data \n"
                "-------------------------------------------------------------------------------------\n"
                " c1   color   Color   device          enum         red, blue     false               \n"
                " c2   n       N       event           number                                         \n",
         .err = "",
         .exit_code = 0});
}

// Covers three things: how an id is encoded into the path, how a single record is printed (JSON
// has no `data` wrapper here, unlike list), and which 404 replies count as a missing property.
TEST_F(CustomPropertiesTest, GetRendersOneRecordAndTellsNotFoundApart) {
  // The slash in `a/b c` is encoded as %2F so the id stays one path segment, and `é` goes out as
  // its two UTF-8 bytes but is printed back as typed. A 404 with an empty body, with "NOT FOUND"
  // or with a text naming the custom property, in whatever case, gives the not-found line.
  // "organization not found" concerns something else and stays a general failure. `..` is refused
  // without a request, since a URL would resolve it to the parent path.
  check_all({
      {.args = {"custom-properties", "get", "a/b c", "--format", "json"},
       .method = "GET",
       .path = "/v1/custom-properties/a%2Fb%20c",
       .reply = Reply::json(200, kSparse),
       .requests = {"GET /v1/custom-properties/a%2Fb%20c"},
       .out = R"({"id":"c2","key":"n","label":"N","resourceType":"event","valueType":"number"})"
              "\n",
       .err = "",
       .exit_code = 0},
      {.args = {"custom-properties", "get", "c1", "--format", "csv"},
       .method = "GET",
       .path = "/v1/custom-properties/c1",
       .reply = Reply::json(200, kFull),
       .requests = {"GET /v1/custom-properties/c1"},
       .out = "ID,Key,Label,Resource Type,Value Type,Enum Values,Has Associated Data\n"
              "c1,color,Color,device,enum,\"red, blue\",false\n",
       .err = "",
       .exit_code = 0},
      {.args = {"custom-properties", "get", "c2"},
       .method = "GET",
       .path = "/v1/custom-properties/c2",
       .reply = Reply::json(200, kSparse),
       .requests = {"GET /v1/custom-properties/c2"},
       .out = " ID   Key   Label   Resource Type   Value Type   Enum Values   Has Associated Data \n"
              "-----------------------------------------------------------------------------------\n"
              " c2   n     N       event           number                                         \n",
       .err = "",
       .exit_code = 0},
      {.args = {"custom-properties", "get", "é"},
       .method = "GET",
       .path = "/v1/custom-properties/%C3%A9",
       .reply = Reply::empty(404),
       .requests = {"GET /v1/custom-properties/%C3%A9"},
       .out = "",
       .err = "Custom property not found: é\n",
       .exit_code = 1},
      {.args = {"custom-properties", "get", "x"},
       .method = "GET",
       .path = "/v1/custom-properties/x",
       .reply = Reply::json(404, R"({"error":"NOT FOUND"})"),
       .requests = {"GET /v1/custom-properties/x"},
       .out = "",
       .err = "Custom property not found: x\n",
       .exit_code = 1},
      {.args = {"custom-properties", "get", "x"},
       .method = "GET",
       .path = "/v1/custom-properties/x",
       .reply = Reply::json(404, R"({"error":"custom property NOT FOUND: x"})"),
       .requests = {"GET /v1/custom-properties/x"},
       .out = "",
       .err = "Custom property not found: x\n",
       .exit_code = 1},
      {.args = {"custom-properties", "get", "x"},
       .method = "GET",
       .path = "/v1/custom-properties/x",
       .reply = Reply::json(404, R"({"error":"organization not found"})"),
       .requests = {"GET /v1/custom-properties/x"},
       .out = "",
       .err = "Failed to get custom property: organization not found\n",
       .exit_code = 1},
      {.args = {"custom-properties", "get", ".."},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to get custom property: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
  // A reply that does not read prints nothing but the failure.
  for (const char* body : {R"({"id":"c1","key":"k","resourceType":"d","valueType":"v"})",
                           R"({"id":"c1","key":"k","label":null,"resourceType":"d","valueType":"v"})",
                           R"({"id":1,"key":"k","label":"l","resourceType":"d","valueType":"v"})"}) {
    // Each pass resets the fake platform before registering its own body for the same path.
    h.platform.clear();
    // The status is 200 each time, so the failure comes from reading the body: the first lacks
    // `label`, the second has it as null, and the third has a number for `id`. Unlike
    // `enumValues`, these fields have no default to fall back on.
    h.platform.on("GET", "/v1/custom-properties/c1", Reply::json(200, body));
    auto run = h.run({"custom-properties", "get", "c1", "--format", "json"});
    EXPECT_EQ(run.outcome.exit_code, 1) << body;
    EXPECT_EQ(run.outcome.stdout_text, "");
    // `rfind` with position 0 can match only at the start, so this is a prefix test; the detail
    // after the prefix is left open. A mismatch yields npos, not 0.
    EXPECT_EQ(run.outcome.stderr_text.rfind("Failed to get custom property: invalid response", 0), 0u)
        << run.outcome.stderr_text;
  }
}

// Checks that a PATCH body holds just the fields given, so that what the user did not mention
// stays as it is on the server.
TEST_F(CustomPropertiesTest, EditSendsOnlyWhatIsGiven) {
  // Edit reads its reply as json::Any, so an object with none of the property's fields still
  // counts as success.
  const Reply ok = Reply::json(200, R"({"whatever":true})");
  // In the row with both options the body puts `label` first although an enum value comes first on
  // the command line, because fields follow the order in `json_fields`; the values themselves keep
  // their order, b then a. The id `c 1` is encoded as `c%201` in the path and confirmed as typed.
  // A 404 with an empty body is enough for the not-found line.
  check_all({
      {.args = {"custom-properties", "edit", "c1"},
       .method = "PATCH",
       .path = "/v1/custom-properties/c1",
       .reply = ok,
       .requests = {},
       .out = "",
       .err = "Nothing to update\n",
       .exit_code = 1},
      {.args = {"custom-properties", "edit", "c1", "--label", "-New"},
       .method = "PATCH",
       .path = "/v1/custom-properties/c1",
       .reply = ok,
       .requests = {"PATCH /v1/custom-properties/c1\n{\"label\":\"-New\"}\n"},
       .out = "",
       .err = "Custom property updated: c1\n",
       .exit_code = 0},
      {.args = {"custom-properties", "edit", "c 1", "--enum-value", "x"},
       .method = "PATCH",
       .path = "/v1/custom-properties/c%201",
       .reply = ok,
       .requests = {"PATCH /v1/custom-properties/c%201\n{\"enumValues\":[\"x\"]}\n"},
       .out = "",
       .err = "Custom property updated: c 1\n",
       .exit_code = 0},
      {.args = {"custom-properties", "edit", "c1", "--enum-value", "b", "--label", "L", "--enum-value", "a"},
       .method = "PATCH",
       .path = "/v1/custom-properties/c1",
       .reply = ok,
       .requests = {"PATCH /v1/custom-properties/c1\n{\"label\":\"L\",\"enumValues\":[\"b\",\"a\"]}\n"},
       .out = "",
       .err = "Custom property updated: c1\n",
       .exit_code = 0},
      {.args = {"custom-properties", "edit", "c1", "--label", "L"},
       .method = "PATCH",
       .path = "/v1/custom-properties/c1",
       .reply = Reply::json(404, ""),
       .requests = {"PATCH /v1/custom-properties/c1\n{\"label\":\"L\"}\n"},
       .out = "",
       .err = "Custom property not found: c1\n",
       .exit_code = 1},
  });
  // Accepting any JSON still means there must be some: an empty 200 body does not parse, so the
  // command exits with 1 even though the PATCH was sent and answered with success.
  check({.args = {"custom-properties", "edit", "c1", "--label", "L"},
         .method = "PATCH",
         .path = "/v1/custom-properties/c1",
         .reply = Reply::empty(200),
         .requests = {"PATCH /v1/custom-properties/c1\n{\"label\":\"L\"}\n"},
         .out = "",
         .err = "Failed to edit custom property: invalid response: EOF while parsing a value at line 1 column 0\n",
         .exit_code = 1});
}

// Delete expects no reply body, so an empty 200 succeeds where edit would fail. Another 2xx status
// is not accepted: 204 is reported as unexpected.
TEST_F(CustomPropertiesTest, DeleteNeedsExactly200) {
  // The 404 text here spells "Property" with a capital and must still be recognised. In the last
  // row the empty id gets through parsing, as the positional has no blank check, and is refused
  // before a request is made; without that the path would end at the collection's own slash.
  check_all({
      {.args = {"custom-properties", "delete", "c1"},
       .method = "DELETE",
       .path = "/v1/custom-properties/c1",
       .reply = Reply::empty(200),
       .requests = {"DELETE /v1/custom-properties/c1"},
       .out = "",
       .err = "Custom property deleted: c1\n",
       .exit_code = 0},
      {.args = {"custom-properties", "delete", "c1"},
       .method = "DELETE",
       .path = "/v1/custom-properties/c1",
       .reply = Reply::empty(204),
       .requests = {"DELETE /v1/custom-properties/c1"},
       .out = "",
       .err = "Failed to delete custom property: unexpected status 204\n",
       .exit_code = 1},
      {.args = {"custom-properties", "delete", "c1"},
       .method = "DELETE",
       .path = "/v1/custom-properties/c1",
       .reply = Reply::json(404, R"({"error":"Custom Property not found"})"),
       .requests = {"DELETE /v1/custom-properties/c1"},
       .out = "",
       .err = "Custom property not found: c1\n",
       .exit_code = 1},
      {.args = {"custom-properties", "delete", ""},
       .method = "",
       .path = "",
       .reply = {},
       .requests = {},
       .out = "",
       .err = "Failed to delete custom property: IDs, keys and names must not be empty, '.' or '..'\n",
       .exit_code = 1},
  });
}

}  // namespace
}  // namespace custom_properties
