/*
 * Pins down how property texts become JSON, from single numbers up to a fetch from a fake
 * platform. The pure functions are run over tables of inputs with expected text, and failures are
 * turned into strings too, so one comparison covers both results. The fetching tests use a fixture
 * with a local platform and a real client, and check the requests made as well as the values
 * returned. Expected messages are compared in full where this code words them, and by prefix or
 * fragment where the decoder's wording is included.
 */
#include "properties/custom_properties.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/any.h"
#include "json/digits.h"
#include "support/client_fixtures.h"
#include "support/fake_platform.h"

namespace custom_properties {
namespace {

using Texts = std::vector<std::string>;

// The JSON text of a typed number and its kind, "u", "i" or "f"; "refused" when refused.
std::string number_kind_and_text(std::string_view text) {
  // Refusal is turned into plain text so that accepted and refused inputs can share one table.
  auto v = number_value(text);
  if (!v) return "refused";
  // Unsigned has to be asked first, because the library's is_number_integer is also true for
  // unsigned values and would label 42 as "i".
  const char* kind = v->library().is_number_unsigned() ? "u " : v->library().is_number_integer() ? "i " : "f ";
  return kind + json::to_text(*v);
}

// The rows sit around the borders of each kind. 1e19 is below the unsigned maximum of
// 18446744073709551615 and stays an integer; that maximum itself rounds up to 2^64 as a double, no
// longer fits, and becomes a float. Exponents too long for any integer type check the capped
// count.
TEST(NumberValue, ShortestPositionalDigitsDecideTheJsonKind) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"42", "u 42"},
      {"42.0", "u 42"},
      {"4.2e1", "u 42"},
      {"+42", "u 42"},
      {"-7", "i -7"},
      {"1.5", "f 1.5"},
      {"5.", "u 5"},
      {".5", "f 0.5"},
      {"1e19", "u 10000000000000000000"},
      {"1e20", "f 1e20"},
      {"9007199254740993", "u 9007199254740992"},  // 2^53 + 1 rounds to 2^53
      {"18446744073709551615", "f 1.8446744073709552e19"},
      {"-9223372036854775808", "f -9.223372036854776e18"},
      {"-9223372036854775807", "f -9.223372036854776e18"},
      {"1e-400", "u 0"},
      {"-1e-400", "f -0.0"},
      {"-0", "f -0.0"},
      {"0", "u 0"},
      {"0.000", "u 0"},
      {"1E+2", "u 100"},
      {"2.5e-3", "f 0.0025"},
      {"1.7976931348623157e308", "f 1.7976931348623157e308"},
      {"4.9e-324", "f 5e-324"},
      {"1e400", "refused"},
      {"-1e400", "refused"},
      {"1e99999999999999999999", "refused"},
      {"0e99999999999999999999", "u 0"},
      {"inf", "refused"},
      {"-Infinity", "refused"},
      {"NaN", "refused"},
      {"", "refused"},
      {".", "refused"},
      {"+", "refused"},
      {"1,5", "refused"},
      {" 1", "refused"},
      {"1 ", "refused"},
      {"0x10", "refused"},
      {"1e", "refused"},
      {"1e+", "refused"},
      {"--1", "refused"},
      {"1_000", "refused"},
      {"١", "refused"},  // a non-ASCII digit
  };
  for (const auto& c : cases) {
    // The input is added to the failure message, since a bare mismatch wouldn't tell which row
    // failed.
    EXPECT_EQ(number_kind_and_text(c.text), c.expected) << c.text;
  }
}

// Negative and positive zero compare equal as doubles, so the sign bit is read directly.
TEST(NumberValue, NegativeZeroKeepsItsSign) {
  auto v = number_value("-0.0");
  // Has to stop the test on failure, because the next line reads through the optional.
  ASSERT_TRUE(v && v->library().is_number_float());
  EXPECT_TRUE(std::signbit(v->library().get<double>()));
}

// Tests the layout that number_value searches for a point. The double nearest to 1e23 is not
// exactly that number, so the row shows that the shortest digits are padded with zeros instead of
// the exact value being printed. Whole values such as 123.0 must come out without a point, or they
// would never be typed as integers.
TEST(PositionalText, LaysTheShortestDigitsOutWithoutAnExponent) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {1e23, "100000000000000000000000"},
      {123.0, "123"},
      {1.5, "1.5"},
      {0.001, "0.001"},
      {-2.5e-5, "-0.000025"},
      {0.0, "0"},
      {-0.0, "-0"},
      {12345.678, "12345.678"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::positional_text(c.value), c.expected) << c.expected;
}

// One key for each supported type, plus the awkward ones: "empty" is an enum without values,
// "when" has a type that isn't supported, and "dup" is defined first as a number and then as an
// enum. The order of the two "dup" entries matters to the tests.
std::vector<CustomPropertyDefinition> definitions() {
  return {
      {"note", "string", {}},
      {"text", "multiline-string", {}},
      {"count", "number", {}},
      {"flag", "boolean", {}},
      {"color", "enum", {"Red", "Blue"}},
      {"tags", "multi-enum", {"x", "y", "z"}},
      {"empty", "enum", {}},
      {"when", "date", {}},
      {"dup", "number", {}},
      {"dup", "enum", {"one"}},
  };
}

// The object as JSON text, or "error: " and the message.
std::string typed(const Texts& texts) {
  // A new list is built for each call, since typed_properties takes its definitions by value and
  // moves them into its map.
  auto r = typed_properties(definitions(), texts);
  if (!r) return "error: " + r.error();
  return json::to_text(*r);
}

// In the third tags row, "z" is gathered first, a note comes between, and "x" is then added to the
// same array, giving ["z","x"]: arrival order inside the list, key order outside it. An empty list
// of texts gives an empty object here, whereas the fetching function gives none.
TEST(TypedProperties, TypesEachTextByItsDefinition) {
  const struct {
    Texts texts;
    const char* expected;
  } cases[] = {
      {{"note:a:b"}, R"({"note":"a:b"})"},
      {{"note:"}, R"({"note":""})"},
      {{"text:line one"}, R"({"text":"line one"})"},
      {{"count:42", "count:-7"}, R"({"count":-7})"},  // the last text wins
      {{"count:1.5"}, R"({"count":1.5})"},
      {{"flag:TRUE"}, R"({"flag":true})"},
      {{"flag:t"}, R"({"flag":true})"},
      {{"flag:0"}, R"({"flag":false})"},
      {{"color:Blue"}, R"({"color":"Blue"})"},
      {{"tags:x"}, R"({"tags":["x"]})"},
      {{"tags:x", "tags:y", "tags:x"}, R"({"tags":["x","y"]})"},
      {{"tags:z", "note:n", "tags:x"}, R"({"note":"n","tags":["z","x"]})"},
      {{"note:b", "count:2"}, R"({"count":2,"note":"b"})"},  // ascending keys
      {{"dup:one"}, R"({"dup":"one"})"},                     // the later definition counts
      {{}, "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typed(c.texts), c.expected) << ::testing::PrintToString(c.texts);
  }
}

// Full messages are compared, so the doubled space in the row for " count" is the untrimmed key
// showing through. The row "count: 1" does the same for a value, and "tags:w" shows that a bad
// element discards those gathered before it.
TEST(TypedProperties, RefusesWithTheFirstFailingText) {
  const struct {
    Texts texts;
    const char* expected;
  } cases[] = {
      {{"note"}, "error: invalid key/value pair: note"},
      {{":x"}, "error: invalid key/value pair: :x"},
      {{"nope:1"}, "error: unknown key: nope"},
      {{" count:1"}, "error: unknown key:  count"},  // keys are not trimmed
      {{"Note:x"}, "error: unknown key: Note"},
      {{"count: 1"}, "error: invalid value for number:  1"},
      {{"count:"}, "error: invalid value for number: "},
      {{"count:inf"}, "error: invalid value for number: inf"},
      {{"flag:yes"}, "error: invalid value for boolean: yes"},
      {{"flag:tRuE"}, "error: invalid value for boolean: tRuE"},
      {{"color:red"}, "error: invalid enum value: red"},
      {{"tags:x", "tags:w"}, "error: invalid enum value: w"},
      {{"empty:"}, "error: invalid enum value: "},
      {{"when:2024-01-01"}, "error: unsupported type: date"},
      {{"dup:2"}, "error: invalid enum value: 2"},
      // The first failure decides; later texts are not examined.
      {{"note:ok", "nope:1", "flag:yes"}, "error: unknown key: nope"},
      {{"flag:yes", "nope:1"}, "error: invalid value for boolean: yes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typed(c.texts), c.expected) << ::testing::PrintToString(c.texts);
  }
}

// The shared list includes the unsupported "when", yet a text for "note" is typed normally,
// because a type is looked at only when a text names its key.
TEST(TypedProperties, AnUnsupportedTypeMattersOnlyWhenNamed) {
  EXPECT_EQ(typed({"note:x"}), R"({"note":"x"})");
  // Called directly because the helper would bring in the shared definitions; with none at all,
  // even a well-formed text has an unknown key.
  auto r = typed_properties({}, {"note:x"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unknown key: note");
}

// When several keys conflict, the order of the texts decides and not that of the removals: with
// "b:1" before "a:1" and removals x, a, b, the message names b.
TEST(CheckPropertyEdits, RefusesAMissingColonAndASetRemovedKey) {
  const struct {
    Texts texts;
    Texts removals;
    std::optional<std::string> expected;
  } cases[] = {
      {{"a:1"}, {"a"}, "cannot set and remove property a in the same edit"},
      {{"a:1"}, {"A"}, std::nullopt},  // keys compare with letter case
      {{"b:1", "a:1"}, {"x", "a", "b"}, "cannot set and remove property b in the same edit"},
      {{"nocolon", "a:1"}, {"a"}, "invalid key/value pair: nocolon"},
      {{":x"}, {}, std::nullopt},  // an empty key is left to the typing
      {{":x"}, {""}, "cannot set and remove property  in the same edit"},
      {{}, {"a"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_property_edits(c.texts, c.removals), c.expected) << ::testing::PrintToString(c.texts);
  }
}

// The first call passes no removals and must leave the optional unset, so that an edit without
// properties stays without them.
TEST(RemoveProperties, AddsNullsAndCreatesTheObjectOnlyWhenNeeded) {
  std::optional<Properties> none;
  remove_properties(none, {});
  EXPECT_FALSE(none.has_value());

  // An empty key and one with a colon go through unchanged, which shows that removals are not
  // parsed as pairs or looked up. In byte order the empty key comes first.
  remove_properties(none, {"color", "", "no:check"});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(json::to_text(*none), R"({"":null,"color":null,"no:check":null})");

  // Removing a key that holds a value replaces it with null and keeps the entry; the other key is
  // untouched.
  std::optional<Properties> some = Properties{{"a", 1}, {"b", "x"}};
  remove_properties(some, {"b"});
  EXPECT_EQ(json::to_text(*some), R"({"a":1,"b":null})");
}

class PropertiesFetch : public ::testing::Test {
 protected:
  // Declaration order matters: the client is initialized from both setup and the platform's
  // address, and members are built from top to bottom.
  qvtest::FakePlatform platform;
  qvtest::ClientSetup setup;
  api::QuorvaneClient client = setup.make(platform.base_url());

  // Keeps three results apart: a failure, an unset optional shown as "none", and an object.
  // Without "none" an unset result would look like an empty object.
  std::string run(const Texts& texts) {
    auto r = properties(client, "device", texts);
    if (!r) return "error: " + r.error();
    return *r ? json::to_text(**r) : "none";
  }
};

// The empty request log is the point here: no route is registered, and the early return must come
// before the client is used.
TEST_F(PropertiesFetch, NoTextsMakeNoRequest) {
  EXPECT_EQ(run({}), "none");
  EXPECT_TRUE(platform.requests().empty());
}

// The reply has fields the definition doesn't read, such as "id", "label" and "extra", and must
// still decode. Three texts lead to one request, and the repeated plain enum key gives a single
// value, not a list.
TEST_F(PropertiesFetch, FetchesTheResourceTypesDefinitionsOnce) {
  platform.on("GET", "/v1/custom-properties",
              qvtest::Reply::json(200, R"([{"id":"c1","key":"color","label":"Color",)"
                                       R"("valueType":"enum","enumValues":["red"]},)"
                                       R"({"key":"n","valueType":"number","extra":[1]}])"));
  EXPECT_EQ(run({"color:red", "n:3", "color:red"}), R"({"color":"red","n":3})");
  const auto requests = platform.requests();
  // Stops the test before the indexing below when the count is wrong.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/custom-properties?resourceType=device");
  EXPECT_EQ(requests[0].body, "");
}

// The second reply separates null from absent: enumValues may be left out, but an explicit null
// fails to decode. The others cover a repeated field and an element that isn't an object.
TEST_F(PropertiesFetch, AFailedOrUndecodableFetchComesBeforeAnyText) {
  const struct {
    qvtest::Reply reply;
    const char* expected_start;
  } cases[] = {
      {qvtest::Reply::json(400, R"({"error":"boom"})"), "error: failed to load custom properties: boom"},
      {qvtest::Reply::json(200, R"([{"key":"a","valueType":"enum","enumValues":null}])"),
       "error: failed to load custom properties: "},
      {qvtest::Reply::json(200, R"([{"key":"a","valueType":"enum","key":"b"}])"),
       "error: failed to load custom properties: "},
      {qvtest::Reply::json(200, R"(["a"])"), "error: failed to load custom properties: "},
  };
  for (const auto& c : cases) {
    // Each case starts without the route of the one before, so the reply registered next is the
    // one that answers.
    platform.clear();
    platform.on("GET", "/v1/custom-properties", c.reply);
    // The text itself is malformed: the fetch failure is still the one reported.
    const std::string got = run({":x"});
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test
    // that leaves the decoder's own wording open.
    EXPECT_EQ(got.rfind(c.expected_start, 0), 0u) << got;
  }
  platform.clear();
  platform.on("GET", "/v1/custom-properties",
              qvtest::Reply::json(200, R"([{"key":"a","valueType":"enum","key":"b"}])"));
  // The well-formed text here can't be the cause, so the fragment has to come from decoding: the
  // repeated field is named, and below it the type being read.
  EXPECT_NE(run({"a:x"}).find("duplicate field `key`"), std::string::npos);
  platform.clear();
  platform.on("GET", "/v1/custom-properties", qvtest::Reply::json(200, R"(["a"])"));
  EXPECT_NE(run({"a:x"}).find("struct CustomPropertyDefinition"), std::string::npos);
}

// An empty definitions list is a successful fetch, so the refusals come from the texts. Pairs
// without a key or colon are found only while typing, after the request.
TEST_F(PropertiesFetch, EmptyKeyIsRefusedAfterTheFetch) {
  platform.on("GET", "/v1/custom-properties", qvtest::Reply::json(200, "[]"));
  EXPECT_EQ(run({":x"}), "error: invalid key/value pair: :x");
  EXPECT_EQ(run({"nocolon"}), "error: invalid key/value pair: nocolon");
  EXPECT_EQ(run({"a:1"}), "error: unknown key: a");
  // Three calls, three requests: definitions are not kept from one call to the next, even though
  // malformed texts made two of them pointless.
  EXPECT_EQ(platform.count("GET", "/v1/custom-properties"), 3u);
}

}  // namespace
}  // namespace custom_properties
