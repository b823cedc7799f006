/*
 * Checks how typed times are read and written back, mostly through tables of exact text. A row's
 * input goes through parse_timestamp and comes back as formatted text or as an error, so one
 * string shows the whole round trip. Other tests call the pieces directly where that route hides
 * something: the bare reason of the strict reading, the kept offset, the order of instants and the
 * formatting of hand-built values. Error texts are compared in full, so rewording a reason means
 * changing the rows that expect it.
 */
#include "records/timestamp.h"

#include <gtest/gtest.h>

namespace records {
namespace {

// Folds both outcomes into one string so that a table needs a single comparison. The "error: "
// prefix keeps a failure from passing as formatted output, and the default label is the one the
// refused rows expect in their message.
std::string parse_or_error(std::string_view text, std::string_view label = "start") {
  auto r = parse_timestamp(text, label);
  return r.ok() ? *r : "error: " + r.error();
}

// The output column is the normal form, not an echo of the input: ".500" comes back as ".5", and
// both "+00:00" and "-00:00" as "Z".
TEST(ParseTimestamp, Accepted) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // A leap second is judged after the offset is taken off: 00:59:60+01:00 on 1 January 2017 is
  // 23:59:60 on 31 December 2016 in UTC, so it is accepted. It is stored as 59.999999999, which
  // keeps the second field below 60 and drops a typed fraction such as the ".5" of "60.5".
  const Case cases[] = {
      {"2024-03-01T12:34:56Z", "2024-03-01T12:34:56Z"},
      {"2024-03-01t12:34:56z", "2024-03-01T12:34:56Z"},
      {"2024-03-01 12:34:56Z", "2024-03-01T12:34:56Z"},
      {"2024-03-01x12:34:56Z", "2024-03-01T12:34:56Z"},  // any one byte separates
      {"2024-03-01T12:34:56.500+02:00", "2024-03-01T12:34:56.5+02:00"},
      {"2024-03-01T12:34:56+00:00", "2024-03-01T12:34:56Z"},
      {"2024-03-01T12:34:56-00:00", "2024-03-01T12:34:56Z"},
      {"2024-03-01T12:00:00+05:30", "2024-03-01T12:00:00+05:30"},
      {"2024-03-01T12:00:00-00:30", "2024-03-01T12:00:00-00:30"},
      {"2024-03-01T12:00:00+23:59", "2024-03-01T12:00:00+23:59"},
      {"2024-03-01T12:00:00.000Z", "2024-03-01T12:00:00Z"},
      {"2024-03-01T12:00:00.123456789123Z", "2024-03-01T12:00:00.123456789Z"},
      {"2024-03-01T12:00:00.000000001Z", "2024-03-01T12:00:00.000000001Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      // leap seconds only on the last second of a month in UTC
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59.999999999Z"},
      {"2016-12-31T23:59:60.5Z", "2016-12-31T23:59:59.999999999Z"},
      {"2017-01-01T00:59:60+01:00", "2017-01-01T00:59:59.999999999+01:00"},
      {"2024-06-30T23:59:60Z", "2024-06-30T23:59:59.999999999Z"},
      // the partial forms
      {"2024-03-01", "2024-03-01T00:00:00Z"},
      {"2024-3-1", "2024-03-01T00:00:00Z"},
      {"+2024-03-01", "2024-03-01T00:00:00Z"},
      {"2024-03-01T", "2024-03-01T00:00:00Z"},
      {"2024-03-01T12", "2024-03-01T12:00:00Z"},
      {"2024-03-01T12:34", "2024-03-01T12:34:00Z"},
      {"2024-03-01T9:5:7", "2024-03-01T09:05:07Z"},
      {"2024-03-01T12:34+05", "2024-03-01T12:34:00+05:00"},
      {"2024-03-01T12:34:56-0130", "2024-03-01T12:34:56-01:30"},
      {"2024-03-01T12:34:56+05:30", "2024-03-01T12:34:56+05:30"},
      {"2024-03-01T12:34:56", "2024-03-01T12:34:56Z"},
      {"2024-03-01T12:34:56.25", "2024-03-01T12:34:56.25Z"},
      {"2024-03-01T12:34:5.25Z", "2024-03-01T12:34:05.25Z"},
      {"2024-03-01T12:34Z", "2024-03-01T12:34:00Z"},
      {"2024-03-01TZ", "2024-03-01T00:00:00Z"},
      {"2024-03-01T-05", "2024-03-01T00:00:00-05:00"},
      {"", ""},
  };
  // Every row fails at this same place in the source, so the input is streamed to tell which one
  // it was.
  for (const auto& c : cases) EXPECT_EQ(parse_or_error(c.in), c.out) << c.in;
}

// The reason shows how far a text got before it was refused, so a change in the order of the
// checks shows up here even when the text is still refused.
TEST(ParseTimestamp, Refused) {
  struct Case {
    std::string_view in;
    std::string_view reason;
  };
  const std::string_view year = "the 'year' component could not be parsed";
  const std::string_view literal = "a character literal was not valid";
  const std::string_view trailing = "unexpected trailing characters; the end of input was expected";
  const std::string_view digit = "invalid digit found in string";
  // Short clock numbers are first read into a type that ends at 255, and only later checked as
  // hours or minutes. So "T255" is read and then fails on a literal, because three digits do not
  // fit the layout, while "T256" is already too large. In the same way "12:123" fails on a literal
  // and "12:345" on its size.
  const Case cases[] = {
      {"2024-W09-5", "the 'month' component could not be parsed"},
      {"2024-061", literal},
      {"2024-02-30", "day was not in range"},
      {"2023-02-29", "day was not in range"},
      {"2024-04-31T00:00:00Z", "day was not in range"},
      {"2024-03-01T25:00", "hour was not in range"},
      {"2024-03-01T24:00:00Z", "hour was not in range"},
      {"2024-03-01T12:60", "minute was not in range"},
      {"2024-03-01T12:00:61Z", "second was not in range"},
      {"2024-03-01T12:00:60Z", "second was not in range"},
      {"2016-12-31T23:59:60+01:00", "second was not in range"},  // 22:59:60 in UTC
      {"2024-03-01T12:xx", digit},
      {"2024-03-01 12:00", trailing},
      {"yesterday", year},
      {" 2024-03-01", year},
      {"2024-03-01 ", trailing},
      {"2024-03-01T12:34:56Z ", digit},
      {"2024-13-01", "the 'month' component could not be parsed"},
      {"2024-0-01", "the 'month' component could not be parsed"},
      {"2024-03-0", "the 'day' component could not be parsed"},
      {"2024-03-", "the 'day' component could not be parsed"},
      {"2024-03-001", "the 'day' component could not be parsed"},
      {"24-03-01", year},
      {"20240-03-01", literal},
      {"2024/03/01", literal},
      {"-2024-03-01", year},           // a negative year passes the rewrite, not the final reading
      {"2024-03-01t12:34", trailing},  // lower-case t does not split partial forms
      {"2024-03-01T12:34z", digit},    // nor does a lower-case z end them
      {"2024-03-01T12:", "cannot parse integer from empty string"},
      {"2024-03-01T:30", "cannot parse integer from empty string"},
      {"2024-03-01T+:30", "the 'offset hour' component could not be parsed"},  // a sign starts the offset
      {"2024-03-01T+9:+5", "the 'offset hour' component could not be parsed"},
      {"2024-03-01T-1:00", "the 'offset hour' component could not be parsed"},
      {"2024-03-01Tx+05", digit},
      {"2024-03-01T123:00", literal},
      {"2024-03-01T12:123", literal},
      {"2024-03-01T12:345", "number too large to fit in target type"},
      {"2024-03-01T12:34:123", "the 'offset hour' component could not be parsed"},
      {"2024-03-01T255", literal},
      {"2024-03-01T256", "number too large to fit in target type"},
      {"2024-03-01T9999x", "number too large to fit in target type"},
      {"2024-03-01T12:00:00:00", "the 'offset hour' component could not be parsed"},  // left as typed
      {"2024-03-01T12:00:00.", "the 'subsecond' component could not be parsed"},
      {"2024-03-01T12:00+5", "the 'offset hour' component could not be parsed"},
      {"2024-03-01T12:00+24", "the 'offset hour' component could not be parsed"},
      {"2024-03-01T12:00+0530x", "a character literal was not valid"},
      {"2024-03-01T12:00+05:3", "the 'offset minute' component could not be parsed"},
      {"2024-03-01T12:00+05:60", "offset minute was not in range"},
      // The offset is judged after the clock, and only once nothing follows it.
      {"2024-03-01T25:00:00+05:75", "hour was not in range"},
      {"2024-03-01T12:00:00+05:75x", trailing},
      {"2024-03-01T12:00+\xc3\xa9", "the 'offset hour' component could not be parsed"},  // "+é:00"
  };
  for (const auto& c : cases) {
    // The full message is rebuilt around the reason, so the wording and the label are checked on
    // every row too.
    EXPECT_EQ(parse_or_error(c.in), "error: failed to parse start time: " + std::string(c.reason)) << c.in;
  }
}

// Calls the strict reading directly, so the error is the bare reason without the "failed to parse"
// part. Months 13 and 00 count as unreadable, not as out of range.
TEST(ParseRfc3339, MonthOutsideTheYearIsAnUnreadableComponent) {
  for (std::string_view text : {"2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z"}) {
    auto r = parse_rfc3339(text);
    // Stops the test if the text was accepted, since the next line reads an error that would not
    // be there.
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), "the 'month' component could not be parsed") << text;
  }
  // A day is treated differently from a month: 32 is read as a number and then refused by range.
  EXPECT_EQ(parse_rfc3339("2024-12-32T00:00:00Z").error(), "day was not in range");
}

TEST(ParseTimestamp, LabelAndValueForms) {
  // The label is put into the message as given, so one of several words works as well.
  EXPECT_EQ(parse_or_error("soon", "created after"),
            "error: failed to parse created after time: the 'year' component could not be parsed");
  // Empty text is a success without a value, so a caller has to check both ok() and has_value()
  // before using the time.
  auto empty = parse_timestamp_value("", "end");
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->has_value());
  auto bad = parse_timestamp_value("2024-02-30", "end");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "failed to parse end time: day was not in range");

  auto v = parse_timestamp_value("2024-03-01T12:34:56.5-01:30", "start");
  ASSERT_TRUE(v.ok() && v->has_value());
  // The offset of -01:30 is -(3600 + 1800) = -5400 seconds, and the fraction ".5" is 500'000'000
  // nanoseconds. The clock fields stay as typed.
  EXPECT_EQ(**v, (DateTime{2024, 3, 1, 12, 34, 56, 500'000'000, -5400}));  // offset kept, not UTC
  // Taking the offset of -01:30 off 12:34:56.5 gives 14:04:56.5 in UTC. The two values differ
  // under ==, which compares the fields, but their instants are equal.
  auto same_moment = parse_timestamp_value("2024-03-01T14:04:56.5Z", "start");
  EXPECT_EQ((*v)->instant(), (*same_moment)->instant());
}

// The rows sit on both sides of what signed 64-bit nanoseconds can hold. That range starts at
// 1677-09-21T00:12:43.145224192, so the second row lies just below it, and it ends exactly at the
// 2262-04-11 row, so the next one lies beyond. New rows must keep the list strictly ascending.
TEST(DateTime, InstantOrdersEveryTypedYear) {
  // Typed years run from 0000 to 9999, far beyond nanoseconds counted from 1970 (1677 to 2262).
  const std::string_view ascending[] = {
      "0000-01-01T00:00:00Z",        "1677-09-21T00:12:43Z",           "1969-12-31T23:59:59.999999999Z",
      "1970-01-01T00:00:00Z",        "2262-04-11T23:47:16.854775807Z", "2262-04-12T00:00:00Z",
      "9999-12-31T23:59:59.5+01:00", "9999-12-31T23:59:59.999999999Z",
  };
  std::optional<DateTime> previous;
  for (std::string_view text : ascending) {
    auto v = parse_timestamp_value(text, "start");
    ASSERT_TRUE(v.ok() && v->has_value()) << text;
    // The first row has nothing before it to compare with.
    if (previous) {
      EXPECT_LT(previous->instant(), (*v)->instant()) << text;
    }
    previous = **v;
  }
}

// The values are built field by field, so they reach the formatter without passing the parser's
// range checks.
TEST(FormatRfc3339, RefusesUnwritableValues) {
  struct Case {
    DateTime value;
    std::string_view result;
  };
  // An offset is written in hours and minutes only, so 61 seconds, one minute and one second, is
  // refused. The largest offset west is -(23 * 3600 + 59 * 60) = -86340 seconds, written "-23:59",
  // while a full 24 hours is refused.
  const Case cases[] = {
      {{-1, 1, 1, 0, 0, 0, 0, 0}, "The year component cannot be formatted into the requested format."},
      {{10000, 1, 1, 0, 0, 0, 0, 0}, "The year component cannot be formatted into the requested format."},
      {{2024, 1, 1, 0, 0, 0, 0, 24 * 3600}, "The offset_hour component cannot be formatted into the requested format."},
      {{2024, 1, 1, 0, 0, 0, 0, 61}, "The offset_second component cannot be formatted into the requested format."},
      {{2024, 1, 1, 0, 0, 0, 0, -3600 * 23 - 59 * 60}, "2024-01-01T00:00:00-23:59"},
      {{2024, 1, 1, 0, 0, 0, 120'000'000, 0}, "2024-01-01T00:00:00.12Z"},
  };
  for (const auto& c : cases) {
    auto r = format_rfc3339(c.value);
    EXPECT_EQ(r.ok() ? *r : r.error(), c.result);
  }
}


TEST(UtcDateTime, InstantsAsCalendarFields) {
  using namespace std::chrono;
  // The rows with nanoseconds compile only where system_clock counts that finely, because a finer
  // time does not convert implicitly to a coarser one.
  struct Case {
    system_clock::time_point instant;
    std::string text;
  } cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
      {sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59} + nanoseconds{5},
       "2024-02-29T23:59:59.000000005Z"},
      // Before the epoch, the day still starts at midnight.
      {system_clock::time_point{} - nanoseconds{1}, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) {
    auto text = format_rfc3339(utc_date_time(c.instant));
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, c.text);
  }
}

}  // namespace
}  // namespace records
