/*
 * Checks how declared records turn JSON text into C++ structs and back, down to exact error
 * wording and column. The structs in `fixtures` each carry a `json_fields()` description, and both
 * the readers and the writer work from it, so a changed flag or field order shows up in both
 * directions. Text goes through `json::from_text`, which reports places; already parsed values go
 * through `json::from_held` or `json::from_any`, whose errors carry none. The `JsonRecord` tests
 * cover reading and the `JsonWrite` tests mostly writing. The tests share no mutable state and can
 * run in any order.
 */
#include "json/record.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/any.h"

namespace fixtures {

enum class Color { Red, Green, Blue };
// The unnamed parameter only selects the overload by its type, which lets `Side` have a function
// of the same name. The order of the array matters: an unknown name is answered with "expected one
// of `red`, `green`, `blue`" in this order.
constexpr auto json_enum_values(Color) {
  return std::array{json::EnumValue<Color>{Color::Red, "red"}, json::EnumValue<Color>{Color::Green, "green"},
                    json::EnumValue<Color>{Color::Blue, "blue"}};
}

enum class Side { Left, Right };
// With just two names the error for an unknown one reads "expected `left` or `right`", not
// "expected one of", so this enum covers the other wording.
constexpr auto json_enum_values(Side) {
  return std::array{json::EnumValue<Side>{Side::Left, "left"}, json::EnumValue<Side>{Side::Right, "right"}};
}

// Errors use the name given to `record` and the JSON keys, not the C++ names: a short array gives
// "expected struct EpisodeConflict with 2 elements", and a lost version gives "missing field
// `currentVersion`".
struct Conflict {
  std::string id;
  std::int32_t current_version = 0;
  static constexpr auto json_fields() {
    return json::record<Conflict>("EpisodeConflict", json::field("id", &Conflict::id),
                                  json::field("currentVersion", &Conflict::current_version));
  }
};

// The order in `json_fields()` sets three things at once: the positions of the array form, the
// order of written keys, and which missing field is reported first. Inserting a field in the
// middle therefore shifts the positional inputs, and any change in number alters the "with 9
// elements" texts.
struct Sample {
  std::string id;
  std::int32_t count = 0;
  // An absent key leaves this initialiser in place. Being non-zero, it lets a test tell a kept
  // default from a zeroed field.
  std::uint8_t small = 7;
  std::optional<std::string> note;
  // Read with `null_as_absent`, so both a missing key and an explicit null leave "none".
  std::string label = "none";
  std::vector<Conflict> conflicts;
  json::Any meta;
  Color color = Color::Red;
  // The key may be left out, but `null_refused` makes an explicit null an error, "invalid type:
  // null, expected i64", unlike `note`, where null simply reads as no value.
  std::optional<std::int64_t> big;
  static constexpr auto json_fields() {
    // A plain non-optional field is required, so only `id` and `count` must be given. That makes
    // `["a",1]` a complete positional form, while `["a"]` fails with "invalid length 1".
    return json::record<Sample>(
        "Sample", json::field("id", &Sample::id), json::field("count", &Sample::count),
        json::field("small", &Sample::small, json::defaulted), json::field("note", &Sample::note),
        json::field("label", &Sample::label, json::defaulted | json::null_as_absent),
        json::field("conflicts", &Sample::conflicts, json::defaulted),
        json::field("meta", &Sample::meta, json::defaulted), json::field("color", &Sample::color, json::defaulted),
        json::field("big", &Sample::big, json::null_refused));
  }
};

// Optional positions before a required one, as an episode's array form has them.
// A list reply: the records and the paging keys around them.
struct Page {
  std::vector<std::string> items;
  static constexpr auto json_fields() {
    // `page_record` differs from `record` in refusing the array form: even `[]` is an "invalid
    // type: sequence", although `items` has a default and `{}` reads well.
    return json::page_record<Page>("Page", json::field("items", &Page::items, json::defaulted));
  }
};

// Two fields that may be left off, `note` and `label`, stand before the required `kind` at
// position 3. A short array is reported by the position of the first required field it lacks, not
// by its own length: `["a"]` gives "invalid length 3".
struct Gapped {
  std::string id;
  std::optional<std::string> note;
  std::string label;
  std::string kind;
  static constexpr auto json_fields() {
    return json::record<Gapped>("Gapped", json::field("id", &Gapped::id), json::field("note", &Gapped::note),
                                json::field("label", &Gapped::label, json::or_default),
                                json::field("kind", &Gapped::kind));
  }
};

// A request body and query whose fields are sent only when given.
struct Sparse {
  std::string name;
  std::vector<std::string> tags;
  // `omit_empty` on a free value leaves the key out for null, `{}`, `[]` and an empty string
  // alike.
  json::Any props;
  // `omit_zero` drops only zero itself; a negative value such as -5 is still written.
  std::int64_t offset = 0;
  double lookback = 0;
  bool include = false;
  // Carries no omission flag, so it is written even when empty and is the one key left in a
  // default `Sparse`.
  std::string always;
  // An optional is left out only when it holds nothing. An engaged empty string is written as
  // `"compression":""`, since there is no `omit_empty` here.
  std::optional<std::string> compression;
  static constexpr auto json_fields() {
    return json::record<Sparse>(
        "Sparse", json::field("name", &Sparse::name, json::omit_empty),
        json::field("tags", &Sparse::tags, json::omit_empty), json::field("props", &Sparse::props, json::omit_empty),
        json::field("offset", &Sparse::offset, json::omit_zero),
        json::field("lookback", &Sparse::lookback, json::omit_zero),
        json::field("include", &Sparse::include, json::omit_false), json::field("always", &Sparse::always),
        json::field("compression", &Sparse::compression));
  }
};

// A record holding another flat, as a created token holds its token.
struct Token {
  std::string id;
  std::string name;
  bool enabled = false;
  static constexpr auto json_fields() {
    return json::record<Token>("DeviceToken", json::field("id", &Token::id), json::field("name", &Token::name),
                               json::field("enabled", &Token::enabled, json::defaulted));
  }
};

struct CreatedToken {
  // `flat` puts this record's keys on the same level as `token`. Being declared first, they are
  // also written first: `id`, `name`, `enabled`, `token`.
  Token token_part;
  std::string token;
  static constexpr auto json_fields() {
    return json::record<CreatedToken>("CreatedDeviceToken", json::flat(&CreatedToken::token_part),
                                      json::field("token", &CreatedToken::token));
  }
};

// Two levels of flat parts.
struct Outcome {
  std::optional<std::string> execution;
  std::optional<std::string> result;
  static constexpr auto json_fields() {
    // Both fields may be absent on reading, but they differ on writing: an empty `execution`
    // leaves its key out, while `write_null` makes an empty `result` appear as `"result":null`.
    return json::record<Outcome>("RunOutcome", json::field("execution", &Outcome::execution),
                                 json::field("result", &Outcome::result, json::write_null));
  }
};

struct Run {
  std::string id;
  std::string status;
  Outcome outcome;
  static constexpr auto json_fields() {
    return json::record<Run>("AutomationRun", json::field("id", &Run::id), json::field("status", &Run::status),
                             json::flat(&Run::outcome));
  }
};

struct RunDetail {
  // `Run` is flat here and holds a flat `Outcome` itself, so a key such as `result` in the outer
  // object has to pass through two levels to reach its field.
  Run run;
  std::vector<std::string> logs;
  static constexpr auto json_fields() {
    return json::record<RunDetail>("AutomationRunDetail", json::flat(&RunDetail::run),
                                   json::field("logs", &RunDetail::logs, json::defaulted));
  }
};

// A flat part that holds a nested record, read from its held value.
struct Episode {
  std::string id;
  std::int32_t version = 0;
  // Optional in both forms, yet it still counts as a position: `["e",2]` is accepted, while
  // `["e"]` fails with "expected struct Episode with 3 elements".
  json::Any properties;
  static constexpr auto json_fields() {
    return json::record<Episode>("Episode", json::field("id", &Episode::id), json::field("version", &Episode::version),
                                 json::field("properties", &Episode::properties, json::defaulted));
  }
};

struct DatasetEpisode {
  std::string added_at;
  // An ordinary field, not a flat one, so the episode keeps its own object or array under the
  // `episode` key.
  Episode episode;
  static constexpr auto json_fields() {
    return json::record<DatasetEpisode>("DatasetEpisode", json::field("addedAt", &DatasetEpisode::added_at),
                                        json::field("episode", &DatasetEpisode::episode));
  }
};

struct Change {
  std::string change;
  // Flat, so `addedAt` and `episode` stand beside `change` in one object. Faults found inside the
  // episode then lose their own place and are reported at the end of that object.
  DatasetEpisode entry;
  static constexpr auto json_fields() {
    return json::record<Change>("DatasetEpisodeChange", json::field("change", &Change::change),
                                json::flat(&Change::entry));
  }
};

// A record of many field kinds, flat beside a key of its own.
struct Tagged {
  Sample sample;
  // Defaulted, so a missing `tag` cannot hide an error that comes from the flat `sample`.
  std::string tag;
  static constexpr auto json_fields() {
    return json::record<Tagged>("Tagged", json::flat(&Tagged::sample),
                                json::field("tag", &Tagged::tag, json::defaulted));
  }
};

// A key that must be given but may be null.
struct Stamp {
  // Null keeps this initial value, but leaving the key out is an error. The flag changes what null
  // means, not whether the key is required.
  std::string at = "never";
  static constexpr auto json_fields() {
    return json::record<Stamp>("Stamp", json::field("at", &Stamp::at, json::null_as_default));
  }
};

// An edit: key absent keeps, a value sets, null clears.
struct Edit {
  // The outer optional says whether the key is present, the inner one whether it has a value.
  // Empty outer writes no key, engaged outer with empty inner writes null, and both engaged write
  // the text.
  std::optional<std::optional<std::string>> model;
  std::string seen_only_in_replies;
  // `write_only` removes the field from reading altogether: its key is skipped as unknown, is not
  // required, and takes up no position in the array form.
  std::string sent_only = "s";
  static constexpr auto json_fields() {
    return json::record<Edit>("Edit", json::field("model", &Edit::model),
                              json::field("seen", &Edit::seen_only_in_replies, json::read_only | json::defaulted),
                              json::field("sent", &Edit::sent_only, json::write_only));
  }
};

struct One {
  std::int64_t a = 0;
  static constexpr auto json_fields() { return json::record<One>("One", json::field("a", &One::a)); }
};

// The fields differ in how an unset value is written. An empty `description` disappears, an empty
// `enabled` becomes null, a default `properties` is written as null, and an empty `values` as
// `[]`. `server_only` is `read_only` and does not appear at all.
struct Body {
  std::string name;
  std::optional<std::string> description;
  std::optional<bool> enabled;
  std::string server_only = "x";
  json::Any properties;
  Side side = Side::Right;
  std::vector<double> values;
  static constexpr auto json_fields() {
    return json::record<Body>("Body", json::field("name", &Body::name), json::field("description", &Body::description),
                              json::field("enabled", &Body::enabled, json::write_null),
                              json::field("serverOnly", &Body::server_only, json::read_only),
                              json::field("properties", &Body::properties), json::field("side", &Body::side),
                              json::field("values", &Body::values));
  }
};

}  // namespace fixtures

namespace {

using namespace fixtures;

// Returns the error text, or "(read)" if the text was accepted, so an input that unexpectedly
// reads shows up as a plain mismatch. `T` cannot be deduced from the argument and must be named by
// the caller.
template <class T>
std::string failure(const std::string& text) {
  auto r = json::from_text<T>(text);
  if (r.ok()) return "(read)";
  return r.error().text();
}

std::string at_end(const std::string& message, const std::string& text) {
  return message + " at line 1 column " + std::to_string(text.size());
}

TEST(JsonRecord, ReadsFieldsByTheirRules) {
  // The unknown key `x` is skipped with everything nested in it. The two conflicts mix forms: the
  // first is an object, the second the array `["d",5]`, matched to fields by position.
  auto r = json::from_text<Sample>(R"({"x":{"y":[1,{"z":null}]},"id":"a","count":-3,"note":"n","label":null,)"
                                   R"("conflicts":[{"id":"c","currentVersion":4},["d",5]],"color":"blue","big":-9})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->id, "a");
  EXPECT_EQ(r->count, -3);
  EXPECT_EQ(r->small, 7);  // absent: the initial value
  EXPECT_EQ(r->note, "n");
  EXPECT_EQ(r->label, "none");  // null counts as absent
  ASSERT_EQ(r->conflicts.size(), 2u);
  EXPECT_EQ(r->conflicts[1].id, "d");
  EXPECT_EQ(r->conflicts[1].current_version, 5);
  // `meta` is not in the text, and an absent free value stays null.
  EXPECT_TRUE(r->meta.is_null());
  EXPECT_EQ(r->color, Color::Blue);
  EXPECT_EQ(r->big, -9);

  // Blanks around the value are allowed and key order is free. `note` is an explicit null and
  // `big` is absent; both end up empty.
  auto bare = json::from_text<Sample>(R"( {"count":1,"id":"a","note":null} )");
  ASSERT_TRUE(bare.ok()) << bare.error().text();
  EXPECT_FALSE(bare->note.has_value());
  EXPECT_FALSE(bare->big.has_value());
}

TEST(JsonRecord, ErrorTexts) {
  // The byte 0x01 is joined in separately because a raw string would keep `\x01` as four ordinary
  // characters. It is the ninth byte, after `{"id":"a`, which gives column 9.
  const std::string control = std::string(R"({"id":"a)") + '\x01' + R"("})";
  // The outer object is the first level and each bracket adds one. The text before the brackets is
  // 27 bytes, so the reported column 154 is the 127th bracket, the one that opens level 128. The
  // remaining brackets are not reached.
  const std::string deep = R"({"id":"a","count":1,"meta":)" + std::string(200, '[');
  // The column shows where the reader stood. A duplicate is reported at the closing quote of the
  // repeated key, a missing field at the closing brace, and a wrong number at its last digit. The
  // two large integers mark a change of kind: 18446744073709551615 still fits an unsigned 64-bit
  // integer and is an "invalid value" for i64, while one more is held as a floating point number
  // and becomes an "invalid type". Columns count bytes, not characters, so the row with accented
  // letters ends at 38.
  struct {
    std::string input;
    std::string text;
  } cases[] = {
      // missing, in declaration order, placed after the object
      {R"({"count":1})", "missing field `id` at line 1 column 11"},
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"id":"a"})", "missing field `count` at line 1 column 10"},
      // duplicates, placed after the repeated key
      {R"({"id":"a","count":1,"id":"b"})", "duplicate field `id` at line 1 column 24"},
      {R"({"id":"a","count":1,"count" :1})", "duplicate field `count` at line 1 column 28"},
      // integers: no floats, no texts, ranges checked
      {R"({"id":"a","count":3.0})", "invalid type: floating point `3.0`, expected i32 at line 1 column 21"},
      {R"({"id":"a","count":"3"})", "invalid type: string \"3\", expected i32 at line 1 column 21"},
      {R"({"id":"a","count":1e2})", "invalid type: floating point `100.0`, expected i32 at line 1 column 21"},
      {R"({"id":"a","count":-0.0})", "invalid type: floating point `-0.0`, expected i32 at line 1 column 22"},
      {R"({"id":"a","count":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 28"},
      {R"({"id":"a","count":-1,"small":256})", "invalid value: integer `256`, expected u8 at line 1 column 32"},
      {R"({"id":"a","count":1,"small":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 30"},
      {R"({"id":"a","big":18446744073709551615,"count":1})",
       "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 36"},
      {R"({"id":"a","big":18446744073709551616,"count":1})",
       "invalid type: floating point `18446744073709552000.0`, expected i64 at line 1 column 36"},
      // null rules
      {R"({"id":null,"count":1})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","count":1,"big":null})", "invalid type: null, expected i64 at line 1 column 30"},
      {R"({"id":"a","count":1,"conflicts":null})", "invalid type: null, expected a sequence at line 1 column 36"},
      // texts take strings only
      {R"({"id":5,"count":1})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":{"a":1},"count":1})", "invalid type: map, expected a string at line 1 column 6"},
      {R"({"id":"a\n\"b","count":1,"small":"\t"})", "invalid type: string \"\\t\", expected u8 at line 1 column 37"},
      {"{\"id\":\"a\",\"count\":\"e\xCC\x81\xC3\xA9\\u0000\\u007f'\"}",
       "invalid type: string \"e\\u{301}\xC3\xA9\\0\\u{7f}'\", expected i32 at line 1 column 38"},
      // enums
      {R"({"id":"a","count":1,"color":"purple"})",
       "unknown variant `purple`, expected one of `red`, `green`, `blue` at line 1 column 36"},
      {R"({"id":"a","count":1,"color":1})", "expected value at line 1 column 29"},
      // nested records report their own places
      {R"({"id":"a","count":1,"conflicts":[{"id":"c"}]})", "missing field `currentVersion` at line 1 column 43"},
      {R"({"id":"a","count":1,"conflicts":[["c"]]})",
       "invalid length 1, expected struct EpisodeConflict with 2 elements at line 1 column 38"},
      {"{\n  \"id\": \"a\",\n  \"count\": true\n}", "invalid type: boolean `true`, expected i32 at line 3 column 15"},
      // positional form
      {R"(["a"])", "invalid length 1, expected struct Sample with 9 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Sample with 9 elements at line 1 column 2"},
      {R"(["a",1,7,null,null,[],null,"red",5,9])", "trailing characters at line 1 column 36"},
      {R"(["a",1,7,null,null,[],null,"red",5,])", "trailing comma at line 1 column 36"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {R"(null)", "invalid type: null, expected struct Sample at line 1 column 4"},
      {R"(17)", "invalid type: integer `17`, expected struct Sample at line 1 column 2"},
      // syntax
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"id":"a","count":1} x)", "trailing characters at line 1 column 22"},
      {R"({"id":"a",})", "trailing comma at line 1 column 11"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {R"({"id":"a" "count":1})", "expected `,` or `}` at line 1 column 11"},
      {R"({id:1})", "key must be a string at line 1 column 2"},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {R"({"id":"a)", "EOF while parsing a string at line 1 column 8"},
      {R"({"id":"a","count":01})", "invalid number at line 1 column 20"},
      {R"({"id":"a","count":1.})", "invalid number at line 1 column 21"},
      {R"({"id":"a","count":1e999})", "number out of range at line 1 column 23"},
      {R"({"id":"a","count":tru})", "expected ident at line 1 column 22"},
      {R"({"x":[1,],"id":"a","count":1})", "expected value at line 1 column 9"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {control, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {R"({"id":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"({"id":"\uD800x"})", "unexpected end of hex escape at line 1 column 14"},
      {R"({"id":"\x"})", "invalid escape at line 1 column 9"},
      {R"({"id":"\u12"})", "invalid escape at line 1 column 12"},
      {"{\"id\":\"\xFF\"}", "invalid unicode code point at line 1 column 9"},
      {deep, "recursion limit exceeded at line 1 column 154"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure<Sample>(c.input), c.text) << c.input;
  }
}

// What a record made of the text: its fields, or the reading error.
std::string sample_read(const std::string& text) {
  auto r = json::from_text<Sample>(text);
  if (!r) return r.error().text();
  // An empty `big` is shown as "-", which keeps it apart from a `big` that was read as 0.
  return "count " + std::to_string(r->count) + " small " + std::to_string(r->small) + " big " +
         (r->big ? std::to_string(*r->big) : "-") + " meta " + json::to_text(r->meta);
}
std::string run_read(const std::string& text) {
  auto r = json::from_text<RunDetail>(text);
  if (!r) return r.error().text();
  // `result` lies two flat levels down, so this line also proves that the key got through both.
  return "id " + r->run.id + " result " + r->run.outcome.result.value_or("-");
}
// Reaches the version through a flat part and then a nested record, the path on which the episode
// is read from a held value.
std::string change_read(const std::string& text) {
  auto r = json::from_text<Change>(text);
  if (!r) return r.error().text();
  return "version " + std::to_string(r->entry.episode.version);
}

TEST(JsonRecord, SkippedValuesTakeAnyNumberAndMinusZeroIsAnInteger) {
  // Each row names its own reader, so one table covers a plain record, flat parts and a nested
  // record inside a flat part. 1e400 is beyond the largest double, about 1.8e308. When skipped it
  // is checked only against the grammar, in `meta` it keeps its spelling, and in a declared field
  // it is "out of range". 1e-400 is too small rather than too large and becomes 0.0 in `meta`.
  const struct {
    std::string (*read)(const std::string&);
    std::string input;
    std::string outcome;
  } cases[] = {
      // a skipped value may hold any number the grammar spells
      {sample_read, R"({"x":1e400,"id":"a","count":1})", "count 1 small 7 big - meta null"},
      {sample_read, R"({"x":-1e400,"id":"a","count":1})", "count 1 small 7 big - meta null"},
      {sample_read, R"({"x":1e-400,"id":"a","count":1})", "count 1 small 7 big - meta null"},
      {sample_read, R"({"id":"a","x":{"y":{"z":1.7976931348623157e309}},"count":1})",
       "count 1 small 7 big - meta null"},
      {sample_read, R"({"id":"a","x":[2,[-1E+400,1e-99999]],"count":1})", "count 1 small 7 big - meta null"},
      {run_read, R"({"id":"r1","meta":{"score":1.7976931348623157e309},"status":"ok"})", "id r1 result -"},
      {run_read, R"({"id":"r1","status":"ok","logs":[],"x":[1e400],"result":"y"})", "id r1 result y"},
      // and still keeps to it
      {sample_read, R"({"x":1e400x,"id":"a","count":1})", "expected `,` or `}` at line 1 column 11"},
      {sample_read, R"({"x":[1e+],"id":"a","count":1})", "invalid number at line 1 column 10"},
      // a free value keeps such a number as written
      {sample_read, R"({"id":"a","count":1,"meta":{"b":-1e400,"a":[1e400,1e-400,-0]}})",
       "count 1 small 7 big - meta {\"a\":[1e400,0.0,-0.0],\"b\":-1e400}"},
      // a number read into a field keeps its errors
      {sample_read, R"({"id":"a","count":1e400})", "number out of range at line 1 column 23"},
      {sample_read, R"({"id":"a","count":1,"big":-1e400})", "number out of range at line 1 column 32"},
      {sample_read, R"({"id":1e400,"count":1})", "number out of range at line 1 column 11"},
      {run_read, R"({"id":"r1","status":"ok","result":1e400})", "number out of range at line 1 column 39"},
      // -0 is an integer by the grammar: 0 for integer fields, the float -0.0 elsewhere
      {sample_read, R"({"id":"a","count":-0,"small":-0,"big":-0})", "count 0 small 0 big 0 meta null"},
      {sample_read, R"(["a",-0,-0,null,null,[],null,"red",-0])", "count 0 small 0 big 0 meta null"},
      {change_read, R"({"change":"added","addedAt":"t","episode":{"id":"e","version":-0}})", "version 0"},
      {sample_read, R"({"id":"a","count":-0.0})",
       "invalid type: floating point `-0.0`, expected i32 at line 1 column 22"},
      {sample_read, R"({"id":"a","count":-0e0})",
       "invalid type: floating point `-0.0`, expected i32 at line 1 column 22"},
      {sample_read, R"({"id":-0,"count":1})",
       "invalid type: floating point `-0.0`, expected a string at line 1 column 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.outcome) << c.input;

  // The same rule holds for bare values without a record around them, and for unsigned types,
  // where a minus sign is otherwise refused.
  EXPECT_EQ(json::from_text<std::uint64_t>("-0").value(), 0u);
  EXPECT_EQ(json::from_text<std::int64_t>(" -0 ").value(), 0);
  EXPECT_EQ(json::from_text<std::int32_t>("-0").value(), 0);
  // -0.0 compares equal to 0.0, so only the sign bit can show that the minus was kept.
  EXPECT_TRUE(std::signbit(json::from_text<double>("-0").value()));
  // A held value must remember that it was spelled `-0`. Had it become a plain double, an unsigned
  // read would refuse it as a floating point number.
  EXPECT_EQ(json::from_held<std::uint64_t>(*json::parse_held("-0")).value(), 0u);
  // A file's value is walked through the library, which cannot hold a number beyond a double.
  EXPECT_EQ(json::parse_any(R"({"a":1e400})").error().text(), "number out of range at line 1 column 10");
}

TEST(JsonRecord, SkipsUnknownValuesOfAnyDepth) {
  // 5000 levels go far beyond the depth at which a value read into `meta` is refused. The limit
  // does not apply here because `x` is unknown and its value is skipped.
  std::string nested = std::string(5000, '[') + std::string(5000, ']');
  auto r = json::from_text<Sample>(R"({"x":)" + nested + R"(,"id":"a","count":1,"y":"\ud83d\ude00"})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->id, "a");
}

TEST(JsonRecord, StringsAndEscapes) {
  auto r = json::from_text<Sample>(R"({"id":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000","count":1})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The length is given because the text ends in a zero byte, which a constructor without a length
  // would take for the terminator. It adds up as 8 single-byte characters, 2 bytes for é, 4 for
  // the surrogate pair joined into one character, and 1 for the zero.
  EXPECT_EQ(r->id, std::string("\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\0", 15));
}

TEST(JsonRecord, PositionalFormTakesDefaultsAtTheEnd) {
  // The array stops after the two required fields, and the seven positions left off take their
  // defaults.
  auto r = json::from_text<Sample>(R"(["a",1])");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->id, "a");
  EXPECT_EQ(r->small, 7);
  EXPECT_EQ(r->label, "none");

  // Positions cannot be skipped, so null stands in for `label`, and `null_as_absent` turns it back
  // into "none".
  auto full = json::from_text<Sample>(R"(["a",1,2,"n",null,[],{"k":1},"green",5])");
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(full->small, 2);
  EXPECT_EQ(full->label, "none");
  EXPECT_EQ(full->color, Color::Green);
  EXPECT_EQ(full->big, 5);
}

TEST(JsonRecord, APageIsReadFromAnObjectOnly) {
  // Column 0 means that the array was refused on sight, before any of it was consumed. What it
  // holds makes no difference, as the next case shows.
  EXPECT_EQ(failure<Page>("[]"), "invalid type: sequence, expected struct Page at line 1 column 0");
  EXPECT_EQ(failure<Page>(R"([["a"]])"), "invalid type: sequence, expected struct Page at line 1 column 0");
  auto empty = json::from_text<Page>("{}");
  ASSERT_TRUE(empty.ok()) << empty.error().text();
  EXPECT_TRUE(empty->items.empty());
}

TEST(JsonRecord, FreeValuesKeepTheLastKeyInByteOrder) {
  auto r = json::from_text<Sample>(
      R"({"id":"a","count":1,"meta":{"b":1,"a":{"d":1.5e300,"c":[-0,2e3,1e-7]},"\u00e9":0,"B":[],"b":3}})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  // Keys come out in the order of their bytes: `B` is 0x42, `a` 0x61, `b` 0x62, and é starts with
  // 0xC3. The repeated `b` keeps its last value, 3. Numbers are rewritten in the writer's form, so
  // 2e3 becomes 2000.0 and -0 becomes -0.0.
  EXPECT_EQ(json::to_text(r->meta), R"({"B":[],"a":{"c":[-0.0,2000.0,1e-7],"d":1.5e300},"b":3,"é":0})");
  EXPECT_EQ(r->meta.library()["b"].get<int>(), 3);
}

TEST(JsonRecord, FlatParts) {
  const std::string good = R"({"id":"t1","name":"n","enabled":true,"token":"secret","extra":[1]})";
  auto r = json::from_text<CreatedToken>(good);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->token_part.id, "t1");
  EXPECT_TRUE(r->token_part.enabled);
  EXPECT_EQ(r->token, "secret");
  // The unknown `extra` was dropped on reading, so it does not come back when the record is
  // written.
  EXPECT_EQ(json::to_text(*r), R"({"id":"t1","name":"n","enabled":true,"token":"secret"})");

  // Faults of the flat part have no place of their own: they are placed after the object.
  const std::string missing = R"({"id":"t1","token":"s"})";
  EXPECT_EQ(failure<CreatedToken>(missing), at_end("missing field `name`", missing));
  const std::string repeated = R"({"id":"t1","name":"n","id":"t2","token":"s"})";
  EXPECT_EQ(failure<CreatedToken>(repeated), at_end("duplicate field `id`", repeated));
  const std::string typed = R"({"id":1,"name":"n","token":"s"})";
  EXPECT_EQ(failure<CreatedToken>(typed), at_end("invalid type: integer `1`, expected a string", typed));
  // The record's own keys keep their places.
  EXPECT_EQ(failure<CreatedToken>(R"({"token":"s","token":"t"})"), "duplicate field `token` at line 1 column 20");
  // `token` belongs to the outer record, and its absence is only known once the object closes at
  // byte 22.
  EXPECT_EQ(failure<CreatedToken>(R"({"id":"t1","name":"n"})"), "missing field `token` at line 1 column 22");
  // The record's own missing fields come before its flat part's faults.
  EXPECT_EQ(failure<CreatedToken>(R"({"id":"t1"})"), "missing field `token` at line 1 column 11");
  // No positional form for a record with a flat part.
  EXPECT_EQ(failure<CreatedToken>(R"(["t1","n",true,"s"])"),
            "invalid type: sequence, expected struct CreatedDeviceToken at line 1 column 0");
}

TEST(JsonRecord, FlatPartsNest) {
  // The `id` inside `junk` must not reach `run.id`: only keys of the outer object are offered to
  // the flat parts, and an unknown value is skipped whole.
  auto r = json::from_text<RunDetail>(R"({"id":"r","status":"ok","result":"x","logs":["a"],"junk":{"id":"no"}})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->run.id, "r");
  EXPECT_EQ(r->run.outcome.result, "x");
  EXPECT_FALSE(r->run.outcome.execution.has_value());
  EXPECT_EQ(json::to_text(*r), R"({"id":"r","status":"ok","result":"x","logs":["a"]})");
  RunDetail empty;
  // Strings and lists are written even when empty. Of the two empty optionals only `result` shows,
  // as null, because of its `write_null` flag.
  EXPECT_EQ(json::to_text(empty), R"({"id":"","status":"","result":null,"logs":[]})");

  const std::string typed = R"({"id":"r","status":"ok","result":1})";
  EXPECT_EQ(failure<RunDetail>(typed), at_end("invalid type: integer `1`, expected a string", typed));
  const std::string twice = R"({"id":"r","status":"ok","result":"a","result":null})";
  // The second `result` is null, yet it still counts as a duplicate: what matters is that the key
  // was repeated, not what it held.
  EXPECT_EQ(failure<RunDetail>(twice), at_end("duplicate field `result`", twice));
  const std::string missing = R"({"status":"ok"})";
  // The outer record's only own field, `logs`, has a default, so the first fault found is the
  // missing `id` one flat level down.
  EXPECT_EQ(failure<RunDetail>(missing), at_end("missing field `id`", missing));
}

TEST(JsonRecord, NestedRecordsInsideFlatPartsAreReadFromHeldValues) {
  auto r = json::from_text<Change>(
      R"({"change":"added","addedAt":"t","episode":{"id":"e","version":2,"properties":{"z":1,"a":2,"z":3}}})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->entry.episode.version, 2);
  // Inside a free value a repeated key is no error and the last one wins, here `z` as 3. A
  // repeated key of a declared record is refused, as the first row of the table below shows.
  EXPECT_EQ(json::to_text(r->entry.episode.properties), R"({"a":2,"z":3})");

  // A record with a flat part has no array form, but that does not extend to the records nested in
  // it: the episode has no flat part and can still be an array.
  auto positional = json::from_text<Change>(R"({"change":"added","addedAt":"t","episode":["e",2]})");
  ASSERT_TRUE(positional.ok()) << positional.error().text();
  EXPECT_EQ(positional->entry.episode.id, "e");

  // Each row pairs a text with the message lacking its place, since every one of these faults is
  // put at the end of the object. An array that is too long reads differently here: "invalid
  // length 4, expected 3 elements in sequence", where a `Sample` read straight from text says
  // "trailing characters".
  const std::string cases[][2] = {
      {R"({"change":"added","addedAt":"t","episode":{"id":"e","id":"f","version":2}})", "duplicate field `id`"},
      {R"({"change":"added","addedAt":"t","episode":{"id":"e","version":2.5}})",
       "invalid type: floating point `2.5`, expected i32"},
      {R"({"change":"added","addedAt":"t","episode":{"id":"e","version":-2147483649}})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"change":"added","addedAt":"t","episode":["e",2,null,4]})",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"change":"added","addedAt":"t","episode":["e"]})",
       "invalid length 1, expected struct Episode with 3 elements"},
      {R"({"change":"added","addedAt":"t","episode":"e"})", "invalid type: string \"e\", expected struct Episode"},
      {R"({"change":"added","episode":{"id":"e","version":1}})", "missing field `addedAt`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure<Change>(c[0]), at_end(c[1], c[0])) << c[0];
  }
}

// A flat part's keys are held as their text, yet read as the held value they were read as before:
// each outcome is that of the part read from a held value, placed after the object.
TEST(JsonRecord, FlatPartsReadTheirKeysAsAHeldValueReads) {
  // Both good and bad parts are listed, since results as well as errors must agree. Each must be
  // well-formed JSON, because the parsed value is used without a check, and must end in a closing
  // brace, which the loop cuts off to add another key.
  const std::string parts[] = {
      R"({"id":"a","count":1,"color":1})",
      R"({"id":"a","count":1,"color":["red"]})",
      R"({"id":"a","count":1,"color":"mauve"})",
      R"({"id":"a","count":1,"conflicts":[["x",1,2,[3]]]})",
      R"({"id":"a","count":1,"conflicts":[["x",1,2]]})",
      R"({"id":"a","count":1,"conflicts":[["x"]]})",
      R"({"id":"a","count":1,"conflicts":[{"id":"x","currentVersion":-0},["y",2]],"color":"blue"})",
      R"({"id":"a","count":1,"meta":{"b":[1,-0,"\u00e9"],"a":1.5,"b":2},"note":"\ud83d\ude00"})",
      R"({"id":"a","count":1.5})",
      R"({"id":"a","count":-0,"small":300})",
      R"({"id":"a","count":1,"big":null})",
      R"({"id":"a","count":1,"label":null,"id":"b"})",
      R"({"count":1})",
      R"({ "id" : "a" , "count" : 2 , "conflicts" : [ [ "x" , 1 ] ] })",
  };
  for (const std::string& part : parts) {
    auto held = json::from_held<Sample>(*json::parse_held(part));
    // Replaces the closing brace with one more key, turning `{"count":1}` into
    // `{"count":1,"tag":"t"}`. The part's keys are then read as the flat `sample`, while `tag`
    // goes to the outer record.
    const std::string text = part.substr(0, part.size() - 1) + R"(,"tag":"t"})";
    auto flat = json::from_text<Tagged>(text);
    // Whether both reads succeeded is compared first, and the test stops on a difference, so the
    // branches below can rely on a value or an error in both. The message shows the error of
    // whichever read failed.
    ASSERT_EQ(flat.ok(), held.ok()) << part << ": " << (flat.ok() ? held.error().text() : flat.error().text());
    if (held.ok()) {
      // `Sample` has no equality operator, so the two records are compared by their written text.
      EXPECT_EQ(json::to_text(flat->sample), json::to_text(*held)) << part;
      EXPECT_EQ(flat->tag, "t");
    } else {
      EXPECT_EQ(flat.error().text(), at_end(held.error().text(), text)) << part;
    }
  }

  // Read from a held value, the part's keys keep -0 an integer's.
  auto from_held = json::from_held<Tagged>(*json::parse_held(R"({"id":"a","count":-0,"small":-0})"));
  ASSERT_TRUE(from_held.ok()) << from_held.error().text();
  EXPECT_EQ(from_held->sample.count, 0);
  // A fault of the text in a key the part reads keeps its own place.
  EXPECT_EQ(failure<Tagged>(R"({"tag":"t","meta":[1,2e],"id":"a","count":1})"), "invalid number at line 1 column 24");
  // The bracket run is balanced and would be valid but for its depth. After the 8 bytes of
  // `{"meta":`, the 127th bracket stands at column 135, the same depth as in a record without flat
  // parts.
  EXPECT_EQ(failure<Tagged>(R"({"meta":)" + std::string(127, '[') + std::string(127, ']') + "}"),
            "recursion limit exceeded at line 1 column 135");
}

TEST(JsonRecord, ReadsFromAHeldValue) {
  // Parsing alone accepts the repeated `id`. The duplicate is found only when a record is read
  // from the held value, so the held form has to keep both members.
  auto held = json::parse_held(R"({"id":"e","version":1,"id":"f"})");
  ASSERT_TRUE(held.ok());
  ASSERT_EQ(held->members.size(), 3u);  // every key kept, in order
  EXPECT_EQ(held->members[2].second.string, "f");
  auto r = json::from_held<Episode>(*held);
  ASSERT_FALSE(r.ok());
  // No line or column follows: a held value does not carry the places of the text it came from.
  EXPECT_EQ(r.error().text(), "duplicate field `id`");

  auto ok = json::from_held<Episode>(*json::parse_held(R"({"version":4,"id":"e"})"));
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(ok->version, 4);

  // A wrong type for an enum is worded differently here than in text, where `"color":1` gives only
  // "expected value".
  auto side = json::from_held<Side>(*json::parse_held("3"));
  ASSERT_FALSE(side.ok());
  EXPECT_EQ(side.error().text(), "invalid type: integer `3`, expected string or map");
  auto unknown = json::from_held<Side>(*json::parse_held(R"("up")"));
  EXPECT_EQ(unknown.error().text(), "unknown variant `up`, expected `left` or `right`");
}

TEST(JsonRecord, ReadsFromAFreeValue) {
  // As the elements of a free `conflicts` array are read one by one.
  auto conflicts = json::Any::parse(R"([{"id":"a","currentVersion":3},["b",4],{"id":"c"},7])");
  std::vector<std::string> read;
  // Each element is read on its own, so a bad one yields its error and the later ones are still
  // read. Values and errors go into one list, which lets a single comparison check both content
  // and order.
  for (const auto& item : conflicts.library()) {
    auto c = json::from_any<Conflict>(json::Any(item));
    read.push_back(c ? c->id + ":" + std::to_string(c->current_version) : c.error().text());
  }
  EXPECT_EQ(read, (std::vector<std::string>{"a:3", "b:4", "missing field `currentVersion`",
                                            "invalid type: integer `7`, expected struct EpisodeConflict"}));
}

TEST(JsonRecord, NullAsDefaultStillRequiresTheKey) {
  auto r = json::from_text<Stamp>(R"({"at":null})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->at, "never");
  EXPECT_EQ(json::from_text<Stamp>(R"({"at":"t"})")->at, "t");
  EXPECT_EQ(json::from_text<Stamp>(R"({})").error().text(), "missing field `at` at line 1 column 2");
  // In the array form the null fills the position, so the field counts as given and keeps its
  // initial value.
  EXPECT_EQ(json::from_text<Stamp>(R"([null])")->at, "never");
}

TEST(JsonRecord, TopLevelLists) {
  auto list = json::from_text<std::vector<Conflict>>(R"([{"id":"a","currentVersion":1},["b",2]])");
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].current_version, 2);
  EXPECT_EQ(json::from_text<std::vector<Conflict>>(R"({"id":"a"})").error().text(),
            "invalid type: map, expected a sequence at line 1 column 0");
  // The list itself ends at byte 31. The reader passes the blank and reports the next byte, the
  // bracket at column 33.
  EXPECT_EQ(json::from_text<std::vector<Conflict>>(R"([{"id":"a","currentVersion":1}] [])").error().text(),
            "trailing characters at line 1 column 33");
}

TEST(JsonWrite, RecordsInDeclarationOrder) {
  Body b;
  b.name = "n";
  // Nothing but `name` is set, so this is how unset fields look: `description` is left out,
  // `enabled` is null, `side` has its initial value, and `server_only` does not appear although it
  // holds "x".
  EXPECT_EQ(json::to_text(b), R"({"name":"n","enabled":null,"properties":null,"side":"right","values":[]})");
  b.description = "d";
  b.enabled = true;
  b.properties = json::Any::object();
  // `z` is added before `a` but written after it: free values are written in key order, declared
  // fields in declaration order.
  b.properties.library()["z"] = nullptr;
  b.properties.library()["a"] = {1, "x"};
  b.side = Side::Left;
  // Whole numbers in a list of doubles keep a fraction, so -2 is written as -2.0 and remains
  // recognisable as a floating point number.
  b.values = {1.0, 0.5, -2};
  EXPECT_EQ(json::to_text(b), R"({"name":"n","description":"d","enabled":true,"properties":{"a":[1,"x"],"z":null},)"
                              R"("side":"left","values":[1.0,0.5,-2.0]})");
}

TEST(JsonWrite, ThreeStatesAndOneWayFields) {
  Edit e;
  EXPECT_EQ(json::to_text(e), R"({"sent":"s"})");
  // Engages the outer optional with an empty inner one, which is the "clear" state. Resetting
  // `model` would instead take the key out of the text.
  e.model.emplace();
  EXPECT_EQ(json::to_text(e), R"({"model":null,"sent":"s"})");
  // The inner optional is spelled out, so both levels are engaged and the text itself is written.
  e.model = std::optional<std::string>("opus");
  EXPECT_EQ(json::to_text(e), R"({"model":"opus","sent":"s"})");

  // A write-only key is skipped like any unknown key, and is never missing.
  auto r = json::from_text<Edit>(R"({"seen":"x","sent":5,"sent":6})");
  // `sent` appears twice and with a number for a text field. Neither is an error, because its
  // value is skipped without being matched to the field.
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->seen_only_in_replies, "x");
  EXPECT_EQ(r->sent_only, "s");
  EXPECT_FALSE(r->model.has_value());
  // ... and it has no place in the positional form.
  auto positional = json::from_text<Edit>(R"(["opus","x"])");
  ASSERT_TRUE(positional.ok()) << positional.error().text();
  EXPECT_EQ(positional->seen_only_in_replies, "x");
  // The array form has two positions, for `model` and `seen`. The third item is therefore left
  // over, and its first byte is at column 13.
  EXPECT_EQ(json::from_text<Edit>(R"(["opus","x","s"])").error().text(), "trailing characters at line 1 column 13");
}

TEST(JsonWrite, Encode) {
  auto one = json::encode(One{1});
  ASSERT_TRUE(one.ok());
  // `encode` ends the text with a newline, which is why the size is 8: 7 bytes of JSON and the
  // line end.
  EXPECT_EQ(*one, "{\"a\":1}\n");
  EXPECT_EQ(one->size(), 8u);
  EXPECT_EQ(*json::encode(json::NoBody{}), "null\n");

  Body bad;
  // The literal is split because a hex escape takes in all the hex digits that follow it, and `b`
  // is one. Joined, it would be `\xFFb`, a single value out of range.
  bad.name =
      "a\xFF"
      "b";
  auto r = json::encode(bad);
  ASSERT_FALSE(r.ok());
  // The byte is counted from 0 within the text value itself: `a` is byte 0 and the bad 0xFF is
  // byte 1.
  EXPECT_EQ(r.error().text(), "invalid UTF-8 in a text value at byte 1");
  // Unlike `encode`, `to_text` cannot fail and puts the replacement character U+FFFD, three bytes,
  // in place of the bad one. The 15 bytes compared are 9 up to the opening quote, then `a`, the 3
  // bytes, `b` and the closing quote.
  EXPECT_EQ(json::to_text(bad).substr(0, 15),
            "{\"name\":\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(JsonWrite, TextsAndNumbers) {
  // Only quotes, backslashes and characters below 0x20 are escaped, with the short forms where
  // JSON has them. The slash, 0x7F and é go out unchanged.
  EXPECT_EQ(json::to_text(std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f \xC3\xA9")),
            "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xC3\xA9\"");
  // The rows sit on both sides of each change of notation: 1e15 is written in full and 1e16 with
  // an exponent, 0.00001 in full and 1e-6 with an exponent. Whole values get ".0", so they read
  // back as floating point numbers. JSON has no spelling for NaN or infinity, and these become
  // null.
  struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {1e20, "1e20"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {1.5e-7, "1.5e-7"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {123456.789, "123456.789"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {NAN, "null"},
      {INFINITY, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_text(c.value), c.text) << c.value;
  // The smallest value is written as a subtraction because 9223372036854775808, before the minus
  // is applied, does not fit a signed 64-bit integer.
  EXPECT_EQ(json::to_text(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(json::to_text(std::uint64_t{18446744073709551615u}), "18446744073709551615");
}

TEST(JsonWrite, RoundTrip) {
  Sample s;
  s.id = "a";
  s.count = 3;
  s.conflicts = {{"c", 1}};
  s.meta = json::Any::parse(R"({"b":[true,false],"a":"x"})");
  s.color = Color::Green;
  auto text = json::to_text(s);
  // `note` and `big` hold nothing, so their keys are missing, while the defaults `small` and
  // `label` are written like given values. The keys of `meta` come out sorted.
  EXPECT_EQ(text, R"({"id":"a","count":3,"small":7,"label":"none","conflicts":[{"id":"c","currentVersion":1}],)"
                  R"("meta":{"a":"x","b":[true,false]},"color":"green"})");
  auto back = json::from_text<Sample>(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  // Comparing the second text with the first covers the fields that were left out as well: had one
  // come back with a value, its key would appear.
  EXPECT_EQ(json::to_text(*back), text);
}

TEST(JsonRecord, ShortArraysNameThePositionOfTheFirstMissingRequiredField) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "invalid length 0, expected struct Gapped with 4 elements at line 1 column 2"},
      // `note` and `label` may be left off; `kind` at position 3 may not.
      {R"(["a"])", "invalid length 3, expected struct Gapped with 4 elements at line 1 column 5"},
      {R"(["a",null,"l"])", "invalid length 3, expected struct Gapped with 4 elements at line 1 column 14"},
  };
  for (const auto& [text, want] : cases) {
    auto r = json::from_text<Gapped>(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().text(), want) << text;
  }
  // Null is accepted at both middle positions: `note` becomes empty and `label` takes its default,
  // so `kind` can be reached at position 3.
  auto full = json::from_text<Gapped>(R"(["a",null,null,"k"])");
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(full->label, "");
  EXPECT_EQ(full->kind, "k");
}

TEST(JsonRecord, OrDefaultTakesTheDefaultForAbsentAndNull) {
  for (const char* text : {R"({"id":"a","kind":"k"})", R"({"id":"a","label":null,"kind":"k"})"}) {
    auto r = json::from_text<Gapped>(text);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->label, "") << text;
  }
}

TEST(JsonWrite, OmissionFlagsLeaveOutEmptyAndZeroFields) {
  Sparse empty;
  EXPECT_EQ(json::to_text(empty), R"({"always":""})");

  Sparse given;
  given.name = "n";
  given.tags = {"a"};
  given.props = json::Any::parse(R"({"k":1})");
  given.offset = -5;
  given.lookback = 0.5;
  given.include = true;
  // Set to an empty string, not left unset: the optional is engaged, so the key must appear.
  given.compression = "";
  EXPECT_EQ(json::to_text(given),
            R"({"name":"n","tags":["a"],"props":{"k":1},"offset":-5,"lookback":0.5,"include":true,)"
            R"("always":"","compression":""})");

  // Goes through the empty shapes of `props` one by one. The default `Sparse` above already covers
  // null; here an object, an array and a string without content must each leave the key out too.
  Sparse hollow;
  hollow.props = json::Any::object();
  EXPECT_EQ(json::to_text(hollow), R"({"always":""})");
  hollow.props = json::Any::array();
  EXPECT_EQ(json::to_text(hollow), R"({"always":""})");
  hollow.props = "";
  EXPECT_EQ(json::to_text(hollow), R"({"always":""})");
}

}  // namespace
