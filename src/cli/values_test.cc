#include "cli/values.h"

#include <cmath>

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace cli {
namespace {

constexpr const char* kEmpty = "cannot be empty";

using TextParserFn = ValueResult<std::string> (*)(std::string_view);

struct TextRow {
  TextParserFn parse;
  std::string input;
  std::optional<std::string> yields;  // absent: refused with `message`
  std::string message;
};

TEST(ValueParsers, TextParsersTrimKeepOrRefuse) {
  const std::string nbsp = "\xC2\xA0";             // U+00A0
  const std::string ideographic = "\xE3\x80\x80";  // U+3000
  const std::string zwsp = "\xE2\x80\x8B";         // U+200B: not White_Space
  const std::vector<TextRow> rows = {
      {parse_id, "  dev_1  ", "dev_1", ""},
      {parse_id, nbsp + "dev" + ideographic + "\t", "dev", ""},
      {parse_id, zwsp + "dev", zwsp + "dev", ""},
      {parse_id, "a b", "a b", ""},
      {parse_id, "   ", std::nullopt, kEmpty},
      {parse_id, "", std::nullopt, kEmpty},
      {parse_id, "\n\r\v\f", std::nullopt, kEmpty},
      {parse_non_blank, " name ", " name ", ""},
      {parse_non_blank, "", std::nullopt, kEmpty},
      {parse_non_blank, " " + nbsp, std::nullopt, kEmpty},
      {parse_trimmed, "   ", "", ""},
      {parse_trimmed, " p1 ", "p1", ""},
      {parse_empty_or_non_blank, "", "", ""},
      {parse_empty_or_non_blank, " word ", " word ", ""},
      {parse_empty_or_non_blank, "  ", std::nullopt, kEmpty},
      {parse_new_key, "key-1", "key-1", ""},
      {parse_new_key, "", std::nullopt, kEmpty},
      {parse_new_key, "   ", std::nullopt, kEmpty},
      {parse_new_key, " key", std::nullopt,
       "\" key\" cannot start or end with whitespace; remove the leading or trailing whitespace"},
      {parse_new_key, "key\t", std::nullopt,
       "\"key\\t\" cannot start or end with whitespace; remove the leading or trailing whitespace"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("input: [" + row.input + "]");
    auto r = row.parse(row.input);
    if (row.yields) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(r.value(), *row.yields);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, ValueError::Kind::invalid_value);
      EXPECT_EQ(r.error().message, row.message);
    }
  }
}

TEST(ValueParsers, NonUtf8IsItsOwnError) {
  const std::string bad = "dev\xFF";
  const std::string surrogate = "\xED\xA0\x80";
  const std::string overlong = "\xC0\xAF";
  for (const std::string& raw : {bad, surrogate, overlong}) {
    EXPECT_EQ(parse_id(raw).error().kind, ValueError::Kind::invalid_utf8);
    EXPECT_EQ(parse_trimmed(raw).error().kind, ValueError::Kind::invalid_utf8);
    EXPECT_EQ(parse_bool(raw).error().kind, ValueError::Kind::invalid_utf8);
    EXPECT_EQ(parse_list_limit(raw).error().kind, ValueError::Kind::invalid_utf8);
  }
  EXPECT_TRUE(qv::utf8::valid("h\xC3\xA9llo \xF0\x9F\x98\x80"));
}

TEST(ValueParsers, BoolAcceptsTwelveSpellingsOnly) {
  for (const char* t : {"true", "True", "TRUE", "t", "T", "1"}) EXPECT_TRUE(parse_bool(t).value()) << t;
  for (const char* f : {"false", "False", "FALSE", "f", "F", "0"}) EXPECT_FALSE(parse_bool(f).value()) << f;
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"yes", "invalid boolean value: \"yes\""},   {"no", "invalid boolean value: \"no\""},
      {"tRUE", "invalid boolean value: \"tRUE\""}, {" true", "invalid boolean value: \" true\""},
      {"2", "invalid boolean value: \"2\""},       {"", "invalid boolean value: \"\""},
      {"on", "invalid boolean value: \"on\""},
  };
  for (const auto& [raw, message] : refused) {
    auto r = parse_bool(raw);
    ASSERT_FALSE(r.ok()) << raw;
    EXPECT_EQ(r.error().message, message);
  }
}

TEST(ValueParsers, ListLimit) {
  const std::vector<std::pair<std::string, std::int64_t>> accepted = {{"1", 1}, {"2000", 2000}, {"+5", 5}, {"007", 7}};
  for (const auto& [raw, n] : accepted) EXPECT_EQ(parse_list_limit(raw).value(), n) << raw;
  for (const char* raw :
       {"0", "2001", "-3", "5.0", " 5", "5 ", "", "+", "1e3", "1_000", "99999999999999999999", "-0"}) {
    auto r = parse_list_limit(raw);
    ASSERT_FALSE(r.ok()) << raw;
    EXPECT_EQ(r.error().message, "must be an integer between 1 and 2000");
  }
}

TEST(ValueParsers, NonNegativeSeconds) {
  const std::vector<std::pair<std::string, double>> accepted = {
      {"0", 0},
      {"-0", 0},
      {"1.5", 1.5},
      {"1e3", 1000},
      {"+2", 2},
      {"4.9e-324", 4.9e-324},
      // Below the smallest double: read as zero, of either sign.
      {"1e-400", 0},
      {"-1e-400", 0}};
  for (const auto& [raw, v] : accepted) {
    auto r = parse_non_negative_seconds(raw);
    ASSERT_TRUE(r.ok()) << raw;
    EXPECT_EQ(r.value(), v) << raw;
    EXPECT_FALSE(std::signbit(r.value())) << raw;
  }
  for (const char* raw : {"-1", "inf", "-inf", "NaN", "nan", " 1", "1 ", "", "1e999", "0x10", "abc", "++1"}) {
    auto r = parse_non_negative_seconds(raw);
    ASSERT_FALSE(r.ok()) << raw;
    EXPECT_EQ(r.error().message, "must be a non-negative number of seconds");
  }
}

TEST(ValueParsers, QuotedForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "\"plain\""},
      {"it's", "\"it's\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("t\tr\rn\n0\0", 8), "\"t\\tr\\rn\\n0\\0\""},
      {"\x1b[31m", "\"\\u{1b}[31m\""},
      {"e\xCC\x81", "\"e\\u{301}\""},     // combining acute accent
      {"\xE2\x80\xAE", "\"\\u{202e}\""},  // right-to-left override
      {"\xC2\xA0", "\"\\u{a0}\""},        // no-break space
      {"h\xC3\xA9", "\"h\xC3\xA9\""},     // printable stays
  };
  for (const auto& [raw, want] : cases) EXPECT_EQ(quoted_form(raw), want);
}

TEST(ValueEnums, ExactNamesInOrder) {
  EXPECT_EQ(format_from_name("csv"), output::Format::csv);
  EXPECT_EQ(format_from_name("json"), output::Format::json);
  EXPECT_FALSE(format_from_name("JSON"));
  EXPECT_FALSE(format_from_name("Table"));
  EXPECT_EQ(config_key_from_name("project-id"), ConfigKey::project_id);
  EXPECT_FALSE(config_key_from_name("PROJECT-ID"));
  EXPECT_FALSE(config_key_from_name("project_id"));
}

}  // namespace
}  // namespace cli
