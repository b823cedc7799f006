// The custom-property definitions: how they read and print, and the reply to a create.
#include "commands/custom_properties/records.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace custom_properties {
namespace {

// Checks how JSON text becomes custom-property records and how an id becomes an endpoint path. The
// record cases run through read_cells, which parses the text and returns either the bracketed
// table cells or the error message, so one table of strings covers both outcomes. object supplies
// most of those inputs by wrapping kRequired, the five members that are enough for a read to
// succeed, with whatever a case adds. The list and id-reply tests look at the parse result
// directly.
constexpr std::string_view kRequired = R"("id":"c1","key":"k","label":"L","resourceType":"device","valueType":"enum")";

// The comma goes in only when something follows, so object("") is still valid JSON. Callers pass
// members without a leading comma.
std::string object(std::string_view extra) {
  std::string out = "{";
  out += kRequired;
  if (!extra.empty()) out += ",";
  out += extra;
  return out + "}";
}

// The cells of the record read, or the reader's message without its place.
std::string read_cells(std::string_view text) {
  auto r = json::from_text<CustomProperty>(text);
  if (!r) return "error: " + r.error().message();
  std::string out;
  // Brackets keep empty cells visible: a record without its last two values ends in [][].
  for (const auto& cell : records::row_of(*r)) out += "[" + cell + "]";
  return out;
}

// Null counts as absent for the two optional members but is refused for a required one. Unknown
// members such as createdAt are skipped, and a repeated one is an error. An array is read by
// position: five elements suffice, four are refused, and an eighth is trailing text.
TEST(CustomPropertyRecord, ReadsObjectsAndArraysByTheirRules) {
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {object(""), "[c1][k][L][device][enum][][]"},
      {object(R"("enumValues":null,"hasAssociatedData":null)"), "[c1][k][L][device][enum][][]"},
      {object(R"("enumValues":["b","a"],"hasAssociatedData":false,"createdAt":"t")"),
       "[c1][k][L][device][enum][b, a][false]"},
      {object(R"("hasAssociatedData":true)"), "[c1][k][L][device][enum][][true]"},
      {R"({"id":"c1","key":"k","resourceType":"device","valueType":"enum"})", "error: missing field `label`"},
      {R"({"valueType":"x"})", "error: missing field `id`"},
      {object(R"("label":"again")"), "error: duplicate field `label`"},
      {object(R"("enumValues":[1])"), "error: invalid type: integer `1`, expected a string"},
      {R"({"id":1,"key":"k","label":"L","resourceType":"d","valueType":"v"})",
       "error: invalid type: integer `1`, expected a string"},
      {R"({"id":"c1","key":"k","label":null,"resourceType":"d","valueType":"v"})",
       "error: invalid type: null, expected a string"},
      {R"(["c1","k","L","device","number"])", "[c1][k][L][device][number][][]"},
      {R"(["c1","k","L","device","enum",["x"],true])", "[c1][k][L][device][enum][x][true]"},
      {R"(["c1","k","L","device"])", "error: invalid length 4, expected struct CustomProperty with 7 elements"},
      {R"(["c1","k","L","device","enum",null,null,1])", "error: trailing characters"},
      {R"("c1")", "error: invalid type: string \"c1\", expected struct CustomProperty"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_cells(c.text), c.expected) << c.text;
}

// A null element is refused, not read as an empty record, and a lone object is not taken for a
// list of one.
TEST(CustomPropertyRecord, AListIsAnArrayOfRecords) {
  auto list = json::from_text<std::vector<CustomProperty>>("[" + object("") + "]");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 1u);
  auto wrong = json::from_text<std::vector<CustomProperty>>("[null]");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message(), "invalid type: null, expected struct CustomProperty");
  EXPECT_FALSE(json::from_text<std::vector<CustomProperty>>(object("")).ok());
}

TEST(CustomPropertyIdResponse, OneRequiredId) {
  EXPECT_EQ(json::from_text<CustomPropertyIdResponse>(R"({"x":[{}],"id":"n1"})")->id, "n1");
  EXPECT_EQ(json::from_text<CustomPropertyIdResponse>(R"(["n2"])")->id, "n2");
  const struct {
    const char* text;
    const char* expected;
  } refusals[] = {
      {"{}", "missing field `id`"},
      {"[]", "invalid length 0, expected struct CustomPropertyIdResponse with 1 element"},
      {"true", "invalid type: boolean `true`, expected struct CustomPropertyIdResponse"},
  };
  for (const auto& c : refusals) {
    auto r = json::from_text<CustomPropertyIdResponse>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.expected);
  }
}

// An encoded slash keeps "a/b c" within one path segment, and a space becomes %20. "é" gives two
// escapes, one for each of its UTF-8 bytes.
TEST(CustomPropertyEndpoint, EncodesTheIdAsOneSegment) {
  EXPECT_EQ(custom_property_endpoint("a/b c"), "/v1/custom-properties/a%2Fb%20c");
  EXPECT_EQ(custom_property_endpoint("é"), "/v1/custom-properties/%C3%A9");
  EXPECT_EQ(custom_property_endpoint(".."), "/v1/custom-properties/..");
}

}  // namespace
}  // namespace custom_properties
