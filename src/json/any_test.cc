#include "json/any.h"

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
  EXPECT_EQ(json::to_text(json::Any(std::map<std::string, json::Any>{{"z", 1}, {"y", "t"}})),
            R"({"y":"t","z":1})");
}

TEST(JsonAny, BlankIsNullOrAnEmptyTextArrayOrObject) {
  const struct {
    json::Any value;
    bool blank;
  } cases[] = {
      {json::Any(), true},           {json::Any(""), true},          {json::Any::array(), true},
      {json::Any::object(), true},   {json::Any(" "), false},        {json::Any(0), false},
      {json::Any(false), false},     {json::Any{{"k", json::Any()}}, false},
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

}  // namespace
