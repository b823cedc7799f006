/*
 * Checks how records turn into JSON, table and CSV text, how JSON text turns back into records,
 * and which hints land on stderr. Thing is a record that renders and Broken one that cannot be
 * written as JSON, so the two cover both ends of the formatters. Most expectations compare whole
 * output byte for byte, which makes a change in spacing, key order or wording show up here. The
 * fixture replaces the terminal probe so that table layout does not depend on the machine; the
 * plain tests lay out no table and do without it.
 */
#include "records/records.h"
#include "terminal_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace records {
namespace {

// The JSON fields are listed in another order than the table columns (name before id, ID before
// Name), so a renderer that borrowed the other list's order would fail the expectations below.
struct Thing {
  std::string id;
  std::string name;
  json::Any properties;  // free value: keys ascending
  static constexpr auto table_columns() {
    // A column takes either a member pointer or a callable. Properties needs the callable, because
    // its cell is compact JSON computed from the value and not a string held in the record.
    return columns<Thing>(col("ID", &Thing::id), col("Name", &Thing::name),
                          col("Properties", [](const Thing& t) { return compact_json(t.properties); }));
  }
  static constexpr auto json_fields() {
    return json::record<Thing>("Thing", json::field("name", &Thing::name), json::field("id", &Thing::id),
                               json::field("properties", &Thing::properties, json::defaulted));
  }
};

// A record whose text is not UTF-8: a fault the JSON renderer reports instead of printing.
struct Broken {
  // The byte 0xFF cannot occur anywhere in UTF-8, so rendering fails at the very first byte of the
  // value.
  std::string bad = "\xff";
  static constexpr auto table_columns() { return columns<Broken>(col("Bad", &Broken::bad)); }
  static constexpr auto json_fields() { return json::record<Broken>("Broken", json::field("bad", &Broken::bad)); }
};

// Both checks run at compile time. DeviceSummary can be read and written as JSON, as the tests
// below show, yet it must not satisfy Record.
static_assert(Record<Thing>);
static_assert(Record<DeviceSummary> == false);

// GoogleTest builds a new fixture for each test, so the probe and the sample records start fresh
// every time.
class RecordsTest : public ::testing::Test {
 protected:
  // Deterministic tables: no COLUMNS, not a terminal.
  output::ScopedTerminalProbe probe_{
      output::TerminalProbe{[] { return std::optional<std::string>(); }, [] { return false; },
                            [] { return std::optional<output::TerminalProbe::SttyOutput>(); }}};

  std::vector<Thing> things{{"t1", "First", json::Any{{"b", 1}, {"a", true}}}, {"t2", "Sec\u202eond", nullptr}};
};

// An empty stderr is part of success here, so a stray hint or warning fails the test as well.
// These are EXPECT checks, so a mismatch in one part does not hide the others.
void expect_success(const qv::Outcome& o, const std::string& out) {
  EXPECT_EQ(o.stdout_text, out);
  EXPECT_EQ(o.stderr_text, "");
  EXPECT_EQ(o.exit_code, 0);
}

TEST_F(RecordsTest, ListInEveryFormat) {
  expect_success(format_output(things, output::Format::json),
                 "{\"data\":[{\"name\":\"First\",\"id\":\"t1\",\"properties\":{\"a\":true,\"b\":1}},"
                 "{\"name\":\"Sec\u202eond\",\"id\":\"t2\",\"properties\":null}]}\n");
  // Widths are taken after escaping: the escaped name is 14 characters (3 + 8 + 3) and the widest
  // properties cell 16, so with one space at each edge and three between columns a line is 1 + 2 +
  // 3 + 14 + 3 + 16 + 1 = 40 characters.
  expect_success(format_output(things, output::Format::table),
                 " ID   Name             Properties       \n"
                 "----------------------------------------\n"
                 " t1   First            {\"a\":true,\"b\":1} \n"
                 " t2   Sec\\u{202e}ond   null             \n");
  // A cell that holds quotes and commas is wrapped in quotes with each inner quote doubled; a
  // plain cell such as null stays bare.
  expect_success(format_output(things, output::Format::csv),
                 "ID,Name,Properties\n"
                 "t1,First,\"{\"\"a\"\":true,\"\"b\"\":1}\"\n"
                 "t2,Sec\u202eond,null\n");
}

// NextCursor has three states and JSON keeps them apart: no key at all, a string, or an explicit
// null. A reader can then tell a list that has no paging from a last page.
TEST_F(RecordsTest, CursorStateDecidesNextCursorKey) {
  struct Case {
    NextCursor next;
    std::string tail;
  };
  const Case cases[] = {
      {NextCursor::omitted(), "]}\n"},
      {NextCursor::present("c2"), "],\"nextCursor\":\"c2\"}\n"},
      {NextCursor::present(std::nullopt), "],\"nextCursor\":null}\n"},
  };
  const std::string head = "{\"data\":[{\"name\":\"First\",\"id\":\"t1\",\"properties\":{\"a\":true,\"b\":1}}";
  std::vector<Thing> one{things[0]};
  for (const auto& c : cases) {
    expect_success(format_list_output(one, output::Format::json, c.next), head + c.tail);
    std::string empty_head = "{\"data\":[";
    // The cursor key depends only on the cursor state, so an empty page must still carry it.
    expect_success(format_list_output(std::vector<Thing>{}, output::Format::json, c.next), empty_head + c.tail);
  }
  // Table and CSV look the same with or without a cursor.
  EXPECT_EQ(format_list_output(one, output::Format::table, NextCursor::present("c2")).stdout_text,
            format_output(one, output::Format::table).stdout_text);
}

// The cursor appears twice: in the JSON on stdout for programs, and in a hint on stderr for
// people, which leaves stdout parseable. Without a cursor the page still prints nextCursor as
// null, and there is no hint.
TEST_F(RecordsTest, CursorPageHoldsTheCursorAndHintsAtIt) {
  std::vector<Thing> one{things[0]};
  const std::string head = "{\"data\":[{\"name\":\"First\",\"id\":\"t1\",\"properties\":{\"a\":true,\"b\":1}}]";
  auto more = format_cursor_page(one, output::Format::json, std::optional<std::string>("c2"));
  EXPECT_EQ(more.stdout_text, head + ",\"nextCursor\":\"c2\"}\n");
  EXPECT_EQ(more.stderr_text, "More results exist; rerun with --cursor c2 to fetch the next page.\n");
  expect_success(format_cursor_page(one, output::Format::json, std::nullopt), head + ",\"nextCursor\":null}\n");
  // A page that fails to render gives no hint.
  auto failed = format_cursor_page(std::vector<Broken>(1), output::Format::json, std::optional<std::string>("c2"));
  EXPECT_EQ(failed.exit_code, 1);
  // The hint would otherwise invite the user to move past a page that was never shown.
  EXPECT_EQ(failed.stderr_text.find("--cursor"), std::string::npos);
}

// Each format has its own way to say nothing was found: the table a sentence, CSV its header
// alone, JSON an empty array. The sentence must not leak into the two formats that programs parse.
TEST_F(RecordsTest, EmptyList) {
  std::vector<Thing> none;
  expect_success(format_output(none, output::Format::table), "No records found\n");
  expect_success(format_output(none, output::Format::csv), "ID,Name,Properties\n");
  expect_success(format_output(none, output::Format::json), "{\"data\":[]}\n");
}

// A single record has no data wrapper in JSON, while CSV and table keep their header. The table
// sizes itself to this one row: Properties shrinks from 16 to the 10 characters of its heading,
// which gives 34 per line instead of 40.
TEST_F(RecordsTest, OneRecordIsItsOwnObjectOrOneRow) {
  expect_success(format_record(things[0], output::Format::json),
                 "{\"name\":\"First\",\"id\":\"t1\",\"properties\":{\"a\":true,\"b\":1}}\n");
  expect_success(format_record(things[1], output::Format::csv), "ID,Name,Properties\nt2,Sec\u202eond,null\n");
  expect_success(format_record(things[1], output::Format::table),
                 " ID   Name             Properties \n"
                 "----------------------------------\n"
                 " t2   Sec\\u{202e}ond   null       \n");
}

TEST_F(RecordsTest, RenderFailuresBecomeOneLine) {
  // The vector holds one default Broken. Nothing may reach stdout, not even the part of the JSON
  // that comes before the bad value, and the byte offset counts from the start of that value, not
  // from the start of the output.
  auto json = format_output(std::vector<Broken>(1), output::Format::json);
  EXPECT_EQ(json.stdout_text, "");
  EXPECT_EQ(json.stderr_text, "failed to render output: invalid UTF-8 in a text value at byte 0\n");
  EXPECT_EQ(json.exit_code, 1);
}

TEST_F(RecordsTest, TableUsesTheTerminalWidth) {
  // This probe takes over from the fixture's and reports COLUMNS as 24. Edges and gaps take 8 and
  // the ID column 2, which leaves 14, shared as 7 and 7. The name wraps at its spaces, whereas
  // Properties has none and is cut after seven characters.
  output::ScopedTerminalProbe narrow{
      output::TerminalProbe{[] { return std::optional<std::string>("24"); }, [] { return false; },
                            [] { return std::optional<output::TerminalProbe::SttyOutput>(); }}};
  std::vector<Thing> one{{"t1", "a long name here", nullptr}};
  expect_success(format_output(one, output::Format::table),
                 " ID   Name      Propert \n"
                 "                ies     \n"
                 "------------------------\n"
                 " t1   a long    null    \n"
                 "      name              \n"
                 "      here              \n");
}

TEST(CompactJson, Values) {
  struct Case {
    json::Any value;
    std::string text;
  };
  // The largest 64-bit unsigned number must come through exactly, which rules out a detour through
  // double or a signed type. 3.0 keeps its fraction so that it still reads as a floating-point
  // number. Keys sort by byte value at every depth, so B comes before a, and y after x inside the
  // array.
  const Case cases[] = {
      {nullptr, "null"},
      {true, "true"},
      {false, "false"},
      {-12, "-12"},
      {18446744073709551615ull, "18446744073709551615"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {"say \"hi\"\n", "\"say \\\"hi\\\"\\n\""},
      {1e20, "1e20"},
      {3.0, "3.0"},
      {json::Any{{"b", 1}, {"a", true}}, "{\"a\":true,\"b\":1}"},
      {json::Any::parse(R"({"z":[{"y":2,"x":1}],"B":null,"a":{}})"), "{\"B\":null,\"a\":{},\"z\":[{\"x\":1,\"y\":2}]}"},
      {json::Any::array(), "[]"},
      {"\xff", ""},  // unwritable value: an empty cell, never a failure
  };
  for (const auto& c : cases) EXPECT_EQ(compact_json(c.value), c.text);
}

// The hint needs three things: exit code 0, a limit above zero, and at least as many results as
// the limit. A limit of 0 or -1 therefore never hints, even with 5 results returned.
TEST(WarnIfTruncated, OnlyAFullSuccessfulPage) {
  struct Case {
    std::int64_t returned;
    std::int64_t limit;
    std::uint8_t exit_code;
    bool hint;
  };
  const Case cases[] = {{50, 50, 0, true}, {51, 50, 0, true},  {49, 50, 0, false},
                        {0, 0, 0, false},  {5, 0, 0, false},   {5, -1, 0, false},
                        {-1, 1, 0, false}, {50, 50, 1, false}, {2000, 2000, 0, true}};
  for (const auto& c : cases) {
    qv::Outcome in{"out", "err\n", c.exit_code};
    auto o = warn_if_truncated(in, c.returned, c.limit);
    EXPECT_EQ(o.stdout_text, "out");
    EXPECT_EQ(o.exit_code, c.exit_code);
    // The text names the limit and not the number returned, so 51 results under a limit of 50
    // still say 50. The hint goes after whatever stderr already held.
    std::string hint = c.hint ? "Showing the first " + std::to_string(c.limit) +
                                    " results. More may exist; use --offset to page through them.\n"
                              : "";
    EXPECT_EQ(o.stderr_text, "err\n" + hint) << c.returned << "/" << c.limit;
  }
}

// A failed command gives no hint even when a cursor is at hand, and stdout and the exit code pass
// through unchanged.
TEST(WarnIfHasNextCursor, OnlyWithCursorOnSuccess) {
  struct Case {
    std::optional<std::string> cursor;
    std::uint8_t exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"eyJvIjo1MH0=", 0, "More results exist; rerun with --cursor eyJvIjo1MH0= to fetch the next page.\n"},
      {std::nullopt, 0, ""},
      {"abc", 1, ""},
  };
  for (const auto& c : cases) {
    auto o = warn_if_has_next_cursor(qv::Outcome{"{}\n", "", c.exit_code}, c.cursor);
    EXPECT_EQ(o.stdout_text, "{}\n");
    EXPECT_EQ(o.stderr_text, c.err);
    EXPECT_EQ(o.exit_code, c.exit_code);
  }
}

// The hint's cursor is a word a shell passes back as it is; tests/datasets_e2e_test.cc pastes
// such hints into sh, bash and zsh.
TEST(RerunWithCursor, QuotesAllButPlainCursorsForTheShell) {
  // A cursor stays bare only if it is not empty, uses just ASCII letters, digits and - . _ + / =
  // :, and does not start with an equals sign. Anything else goes in single quotes, where the
  // shell expands nothing. A single quote cannot stand inside them, so it closes the quoting, adds
  // an escaped quote and opens it again: ' becomes ''\'''.
  const std::pair<std::string, std::string> cases[] = {
      {"eyJvIjo1MH0=", "--cursor eyJvIjo1MH0="},
      {"azAZ09-._+/=:", "--cursor azAZ09-._+/=:"},
      // Words zsh or bash would expand: a leading "=", a "~" anywhere.
      {"=ls", "--cursor '=ls'"},
      {"a=~", "--cursor 'a=~'"},
      {"p=q:~", "--cursor 'p=q:~'"},
      // The empty word, not nothing (which would make "to" the cursor).
      {"", "--cursor ''"},
      {"it's;echo${IFS}INJECTED|cat", R"(--cursor 'it'\''s;echo${IFS}INJECTED|cat')"},
      {"a b", "--cursor 'a b'"},
      {R"($(id)`id`"\)", R"(--cursor '$(id)`id`"\')"},
      {"'", R"(--cursor ''\''')"},
      {"#c", "--cursor '#c'"},
      {"c*", "--cursor 'c*'"},
      {"~root", "--cursor '~root'"},
      {"é", "--cursor 'é'"},
      // --cursor takes the next word whole, hyphen or not.
      {"-abc", "--cursor -abc"},
      {"--help", "--cursor --help"},
      {"-a b", "--cursor '-a b'"},
      // The terminal escaping goes on top of the quoting.
      {"a\x1b]0;x\x07", R"(--cursor 'a\u{1b}]0;x\u{7}')"},
  };
  for (const auto& [cursor, words] : cases) {
    // The caller supplies the start of the sentence, so lists of changes and lists of results can
    // share the rest of the wording.
    EXPECT_EQ(rerun_with_cursor("More changes exist", cursor),
              "More changes exist; rerun with " + words + " to fetch the next page.\n")
        << cursor;
  }
}

// Only exactly 1 takes the bare noun; 0 counts as plural. The last case needs the count to be an
// unsigned 64-bit number.
TEST(Plural, CountedNoun) {
  EXPECT_EQ(plural(0, "episode"), "0 episodes");
  EXPECT_EQ(plural(1, "version"), "1 version");
  EXPECT_EQ(plural(2, "version"), "2 versions");
  EXPECT_EQ(plural(18446744073709551615ull, "row"), "18446744073709551615 rows");
}

TEST(DeviceSummary, WrittenNameFirst) {
  EXPECT_EQ(json::to_text(DeviceSummary{"Robot \"7\"", "dev-1"}), "{\"name\":\"Robot \\\"7\\\"\",\"id\":\"dev-1\"}");
}

// An object may give its keys in any order and carry unknown ones; an array is read by position,
// name first. Columns count from 1 and point at the last byte read when the fault became certain:
// the missing id is reported at column 14, the closing brace, and the duplicate at 28, the end of
// the second key.
TEST(DeviceSummary, Reading) {
  struct Case {
    std::string text;
    // A value here means the text must parse to it and error is ignored; nullopt means the text
    // must fail with exactly that error.
    std::optional<DeviceSummary> value;
    std::string error;
  };
  const Case cases[] = {
      {R"({"id":"d1","name":"Arm","extra":[1]})", DeviceSummary{"Arm", "d1"}, ""},
      {R"(["Arm","d1"])", DeviceSummary{"Arm", "d1"}, ""},
      {R"({"name":"Arm"})", std::nullopt, "missing field `id` at line 1 column 14"},
      {R"({"id":"d1","name":"Arm","id":"d2"})", std::nullopt, "duplicate field `id` at line 1 column 28"},
      {R"({"name":null,"id":"d1"})", std::nullopt, "invalid type: null, expected a string at line 1 column 12"},
      {R"(["Arm"])", std::nullopt,
       "invalid length 1, expected struct DeviceSummary with 2 elements at line 1 column 7"},
      {R"("d1")", std::nullopt, "invalid type: string \"d1\", expected struct DeviceSummary at line 1 column 4"},
      {R"(null)", std::nullopt, "invalid type: null, expected struct DeviceSummary at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<DeviceSummary>(c.text);
    if (c.value) {
      // This has to be an ASSERT, because the next line dereferences the result.
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().text(), c.error) << c.text;
    }
  }
}

// Null reads as the empty value; a missing key is still the record's decision.
struct WithNulls {
  std::string created_at;
  std::vector<std::string> tags;
  DeviceSummary device;
  // The initializer matters: without it a default-made record would hold an indeterminate number.
  std::int64_t count = 0;
  static constexpr auto json_fields() {
    // null_as_default forgives a null but not an absent key: the first refused case below leaves
    // out createdAt and is told so.
    return json::record<WithNulls>("WithNulls", json::field("createdAt", &WithNulls::created_at, json::null_as_default),
                                   json::field("tags", &WithNulls::tags, json::null_as_default),
                                   json::field("device", &WithNulls::device, json::or_default),
                                   json::field("count", &WithNulls::count, json::or_default));
  }
};

TEST(NullAsDefault, NullIsTheEmptyValue) {
  auto nulls = json::from_text<WithNulls>(R"({"createdAt":null,"tags":null,"device":null,"count":null})");
  ASSERT_TRUE(nulls.ok()) << nulls.error().text();
  EXPECT_EQ(nulls->created_at, "");
  EXPECT_TRUE(nulls->tags.empty());
  EXPECT_EQ(nulls->device, DeviceSummary{});
  EXPECT_EQ(nulls->count, 0);

  auto values =
      json::from_text<WithNulls>(R"({"createdAt":"2024-01-01","tags":["a"],"device":{"name":"n","id":"i"},"count":7})");
  ASSERT_TRUE(values.ok()) << values.error().text();
  EXPECT_EQ(values->created_at, "2024-01-01");
  EXPECT_EQ(values->tags, std::vector<std::string>{"a"});
  EXPECT_EQ(values->device, (DeviceSummary{"n", "i"}));
  EXPECT_EQ(values->count, 7);
  // Writing the record gives back the same text, since the input already has its keys in field
  // order.
  EXPECT_EQ(json::to_text(*values),
            R"({"createdAt":"2024-01-01","tags":["a"],"device":{"name":"n","id":"i"},"count":7})");

  struct Case {
    std::string text;
    std::string error;
  };
  // Accepting null loosens nothing else. A number is still no string, a device that is given must
  // be complete, and 1.5 is refused for an integer instead of being rounded.
  const Case refused[] = {
      {R"({"tags":[]})", "missing field `createdAt` at line 1 column 11"},
      {R"({"createdAt":3,"tags":[]})", "invalid type: integer `3`, expected a string at line 1 column 14"},
      {R"({"createdAt":"","tags":[],"device":{"id":"i"}})", "missing field `name` at line 1 column 45"},
      {R"({"createdAt":"","tags":[],"count":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 37"},
  };
  for (const auto& c : refused) {
    auto r = json::from_text<WithNulls>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace records
