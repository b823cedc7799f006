#include "json/any.h"

#include <cmath>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "json/record.h"

namespace {

TEST(JsonAny, CopiesAreDeepAndMovesLeaveNull) {
  json::Any original{{"list", json::Any::array()}, {"n", 1}};
  json::Any copy = original;
  copy.library()["list"].push_back("x");
  EXPECT_EQ(json::to_text(original), R"({"list":[],"n":1})");
  EXPECT_EQ(json::to_text(copy), R"({"list":["x"],"n":1})");

  json::Any moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());  // a moved-from value is null, as the library leaves it
  EXPECT_EQ(json::to_text(moved), R"({"list":["x"],"n":1})");
  copy = moved;
  EXPECT_EQ(copy, moved);
  moved = json::Any(nullptr);
  EXPECT_NE(copy, moved);
}

TEST(JsonAny, BuildsValuesAsTheWriterShowsThem) {
  json::Any list = json::Any::array();
  list.push_back(json::Any(std::uint64_t{18446744073709551615u}));
  list.push_back(json::Any(std::int64_t{-3}));
  list.push_back(json::Any(-0.0));
  list.push_back(json::Any(false));
  list.push_back(json::Any("é"));
  json::Any object{{"b", 1}, {"a", list}, {"b", 2}};  // keys ascending, the last repeat kept
  object.set("c", json::Any());
  EXPECT_EQ(json::to_text(object), R"({"a":[18446744073709551615,-3,-0.0,false,"é"],"b":2,"c":null})");
  EXPECT_EQ(object.size(), 3u);
  EXPECT_EQ(json::to_text(json::Any(std::map<std::string, json::Any>{{"z", 1}, {"y", "t"}})), R"({"y":"t","z":1})");
}

TEST(JsonAny, BlankIsNullOrAnEmptyTextArrayOrObject) {
  const struct {
    json::Any value;
    bool blank;
  } cases[] = {
      {json::Any(), true},        {json::Any(""), true},
      {json::Any::array(), true}, {json::Any::object(), true},
      {json::Any(" "), false},    {json::Any(0), false},
      {json::Any(false), false},  {json::Any{{"k", json::Any()}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.blank(), c.blank) << json::to_text(c.value);
}

TEST(JsonAny, HeldValuesRoundTrip) {
  auto held = json::parse_held(R"({"b":[1,-2,2.5,"s",null,true],"a":{},"b":{"x":[]}})");
  ASSERT_TRUE(held.ok());
  const json::Any any = json::to_any(*held);
  EXPECT_EQ(json::to_text(any), R"({"a":{},"b":{"x":[]}})");
  EXPECT_EQ(json::to_text(json::to_held_value(any)), R"({"a":{},"b":{"x":[]}})");
  EXPECT_EQ(json::to_any(json::to_held_value(any)), any);
}

// A value read from text is held as the text the writer gives, and shows as the library's value.
TEST(JsonAny, ReadValuesWriteAsTheLibrarysValueWould) {
  const char* inputs[] = {
      R"({"b":1,"\n":[2,{"y":1,"x":0,"y":2}],"A":3.50,"b":4,"\"":"\u00e9\/","\u0001":[],"a\u0000":{}})",
      R"( [ 1E2 , -7 , 18446744073709551616 , -0 , 1e-7 , true , null , "\ud83d\ude00\t" ] )",
      R"({"z":{"b":{"d":1,"c":2},"a":[]},"y":[{"k":1,"k":2}],"x":""})",
      R"({"ab":1,"a":2,"":3,"a\u001f":4,"a\\":5})",
      R"("s")",
      "0",
      "[]",
      "{}",
  };
  for (const char* text : inputs) {
    auto read = json::parse_any(text);
    ASSERT_TRUE(read.ok()) << read.error().text();
    const json::Any unfolded = json::to_any(*json::parse_held(text));
    EXPECT_EQ(json::to_text(*read), json::to_text(unfolded)) << text;
    EXPECT_EQ(read->size(), unfolded.size()) << text;
    EXPECT_EQ(read->blank(), unfolded.blank()) << text;
    EXPECT_EQ(read->empty(), unfolded.empty()) << text;
    EXPECT_EQ(read->is_object(), unfolded.is_object()) << text;
    EXPECT_EQ(json::to_text(json::to_held_value(*read)), json::to_text(unfolded)) << text;
    EXPECT_EQ(*read, unfolded) << text;
    const json::Any copy = *read;
    EXPECT_EQ(copy.library(), unfolded.library()) << text;
  }
  auto text = json::parse_any(R"({"b":[1],"a":2})");
  EXPECT_EQ(json::to_text(*text), R"({"a":2,"b":[1]})");
  text->set("c", json::Any(1.0));  // a change takes the library's value
  EXPECT_EQ(json::to_text(*text), R"({"a":2,"b":[1],"c":1.0})");
  EXPECT_EQ(*text, json::Any::parse(R"({"a":2.0,"b":[1],"c":1})"));  // as the library compares
  EXPECT_NE(*json::parse_any("[1]"), *json::parse_any("[2]"));
}

TEST(JsonAny, AReplysNumberBeyondADoubleIsKeptAsWritten) {
  auto r = json::from_text<json::Any>(R"({"big":[1.7976931348623157e309,-1E400],"small":1e-400})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(json::to_text(*r), R"({"big":[1.7976931348623157e309,-1E400],"small":0.0})");
  json::Any copy = *r;
  EXPECT_TRUE(std::isinf(copy.library()["big"][0].get<double>()));  // the library's nearest
}

}  // namespace

namespace {

// Objects out of order at many depths, some inside others, with repeated keys: the text read is
// what the library gives for the same value, keys ascending and the last repeat kept.
TEST(JsonAny, ObjectsOutOfOrderAreOrderedAtEveryDepth) {
  std::string deep;  // out of order at every level, the next level last
  for (int k = 0; k < 100; ++k) deep += R"({"z":[1,{"y":2,"x":3}],"m":"\u0001","z":)" + std::to_string(k) + R"(,"a":)";
  deep += R"({"b":1,"a":2})" + std::string(100, '}');
  std::string nested_first;  // the next level first, in order only at the odd levels
  for (int k = 0; k < 60; ++k) nested_first += k % 2 ? R"({"a":)" : R"({"q":)";
  nested_first += "0";
  for (int k = 0; k < 60; ++k) nested_first += k % 2 ? R"(,"b":1})" : R"(,"p":[{"d":1,"c":{"f":1,"e":2}}]})";
  const std::string cases[] = {
      deep,
      nested_first,
      R"([{"b":{"d":1,"c":2},"a":1},{"a":{"d":1,"c":2},"b":1},{"a":1,"b":{"d":{"f":1,"e":2},"c":2}}])",
      R"({"b":{"y":{"k":1,"j":2},"x":1},"a":{"n":1,"m":{"q":1,"p":2},"n":2},"b":3})",
      R"({"a\"":1,"a":2,"a\u0000":3,"\u00e9":4,"e":5})",
  };
  for (const std::string& text : cases) {
    auto read = json::from_text<json::Any>(text);
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(json::to_text(*read), json::to_text(json::Any::parse(text))) << text.substr(0, 80);
  }
}

}  // namespace
