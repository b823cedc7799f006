/*
 * Reads a time given as text and writes it back as RFC 3339. parse_timestamp runs the whole path:
 * parse_timestamp_value tries the strict parse_rfc3339 first, then the lenient parse_iso8601, and
 * format_rfc3339 writes the result. The lenient reader only completes the text and hands it to
 * parse_rfc3339 again, so both routes end in the same range checks. The parsers consume their text
 * from the front through Input and stop at the first fault, which they return as a message.
 * DateTime keeps local clock fields with an offset; instant turns them into a point in time, and
 * utc_date_time builds one from the system clock.
 */
#include "records/timestamp.h"

#include <date/date.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace records {
namespace {

std::string invalid_component(std::string_view name) {
  return fmt::format("the '{}' component could not be parsed", name);
}
const char* const kInvalidLiteral = "a character literal was not valid";
const char* const kTrailing = "unexpected trailing characters; the end of input was expected";
std::string not_in_range(std::string_view name) { return fmt::format("{} was not in range", name); }

// Compares the char directly, which also holds for bytes above 0x7F, where std::isdigit would need
// a cast first.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the input bytes; each reader consumes only on success.
struct Input {
  // A view into the caller's text, which must outlive this cursor.
  std::string_view rest;

  // Exactly n ASCII digits.
  std::optional<unsigned> digits(std::size_t n) {
    // The parsers here ask for two or four digits, so the sum cannot overflow. A sign or a space
    // is refused like any other non-digit.
    if (rest.size() < n) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!is_digit(rest[i])) return std::nullopt;
      v = v * 10 + static_cast<unsigned>(rest[i] - '0');
    }
    rest.remove_prefix(n);
    return v;
  }
  // At least min and at most max ASCII digits, as many as there are.
  std::optional<unsigned> digits_between(std::size_t min, std::size_t max) {
    // Takes digits greedily but stops at max: 123 read with a limit of 2 gives 12 and leaves the 3
    // for the next step to refuse.
    std::size_t n = 0;
    unsigned v = 0;
    while (n < max && n < rest.size() && is_digit(rest[n])) v = v * 10 + static_cast<unsigned>(rest[n++] - '0');
    if (n < min) return std::nullopt;
    rest.remove_prefix(n);
    return v;
  }
  bool literal(char c) {
    if (rest.empty() || rest.front() != c) return false;
    rest.remove_prefix(1);
    return true;
  }
};

// Knows month lengths and leap years, so 2023-02-29 does not exist. Callers pass at most two
// digits, which matters because date::month and date::day keep a single byte.
bool date_exists(int year, unsigned month, unsigned day) {
  return date::year_month_day{date::year{year}, date::month{month}, date::day{day}}.ok();
}

date::sys_days days_of(int year, unsigned month, unsigned day) {
  return date::sys_days(date::year_month_day{date::year{year}, date::month{month}, date::day{day}});
}

// A leap second can only be the last second of a month in UTC.
bool is_leap_second_moment(const DateTime& v) {
  auto local = days_of(v.year, v.month, v.day) + std::chrono::hours(v.hour) + std::chrono::minutes(v.minute) +
               std::chrono::seconds(v.second);
  // The offset is taken off before the check because the rule is about UTC. For
  // 2016-12-31T18:59:60-05:00 the stored 18:59:59 becomes 23:59:59 UTC on the last day of
  // December, so it passes. The second is already 59 here, as parse_rfc3339 lowers 60 before it
  // asks.
  auto utc = local - std::chrono::seconds(v.offset_seconds);
  // Rounds down, not towards zero, so times before 1970 also fall on the right day with a time of
  // day that is not negative.
  auto day = date::floor<date::days>(utc);
  date::hh_mm_ss<std::chrono::seconds> tod(utc - day);
  date::year_month_day ymd(day);
  date::year_month_day_last last(ymd.year(), date::month_day_last(ymd.month()));
  return tod.hours().count() == 23 && tod.minutes().count() == 59 && tod.seconds().count() == 59 &&
         ymd.day() == last.day();
}

// Reads an unsigned 8-bit decimal number as the standard integer reader does: one optional
// "+", digits only, overflow reported at the digit that causes it.
qv::Result<unsigned, std::string> parse_u8(std::string_view text) {
  if (text.empty()) return qv::fail(std::string("cannot parse integer from empty string"));
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return qv::fail(std::string("invalid digit found in string"));
  }
  unsigned v = 0;
  for (char c : text) {
    if (!is_digit(c)) return qv::fail(std::string("invalid digit found in string"));
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so v never passes 2559 and cannot wrap. It also decides which
    // error wins: 300x is too large, because the x is never reached.
    if (v > 255) return qv::fail(std::string("number too large to fit in target type"));
  }
  return v;
}

struct CalendarDate {
  int year;
  unsigned month;
  unsigned day;
};

// "[sign]YYYY-M-D" with one or two digits for month and day.
qv::Result<CalendarDate, std::string> parse_partial_date(std::string_view text) {
  Input in{text};
  bool negative = false;
  if (in.literal('-')) {
    negative = true;
  } else {
    // The result is ignored because a plus sign is optional.
    in.literal('+');
  }
  auto year = in.digits(4);
  if (!year) return qv::fail(invalid_component("year"));
  if (!in.literal('-')) return qv::fail(std::string(kInvalidLiteral));
  auto month = in.digits_between(1, 2);
  if (!month || *month < 1 || *month > 12) return qv::fail(invalid_component("month"));
  if (!in.literal('-')) return qv::fail(std::string(kInvalidLiteral));
  auto day = in.digits_between(1, 2);
  // Day 0 counts as an unreadable component, whereas a day its month lacks, such as 30 February,
  // is reported as out of range further down.
  if (!day || *day == 0) return qv::fail(invalid_component("day"));
  if (!in.rest.empty()) return qv::fail(std::string(kTrailing));
  int y = negative ? -static_cast<int>(*year) : static_cast<int>(*year);
  if (!date_exists(y, *month, *day)) return qv::fail(not_in_range("day"));
  return CalendarDate{y, *month, *day};
}

}  // namespace

std::pair<std::int64_t, std::uint32_t> DateTime::instant() const {
  const std::int64_t days = days_of(year, month, day).time_since_epoch().count();
  // Subtracting the offset makes equal moments compare equal: 1970-01-01T01:00:00+01:00 gives 3600
  // - 3600 = 0. The nanoseconds always count forward from that second, also before 1970, so the
  // pairs sort in time order.
  return {days * 86400 + hour * 3600 + minute * 60 + second - std::int64_t{offset_seconds}, nanosecond};
}

// Strict reading: fixed widths, seconds and an offset required, nothing left over. Syntax is
// settled first and most ranges afterwards, so a text with both kinds of fault usually reports the
// syntax.
qv::Result<DateTime, std::string> parse_rfc3339(std::string_view text) {
  Input in{text};
  DateTime v;
  auto year = in.digits(4);
  if (!year) return qv::fail(invalid_component("year"));
  if (!in.literal('-')) return qv::fail(std::string(kInvalidLiteral));
  auto month = in.digits(2);
  if (!month || *month < 1 || *month > 12) return qv::fail(invalid_component("month"));
  if (!in.literal('-')) return qv::fail(std::string(kInvalidLiteral));
  auto day = in.digits(2);
  if (!day) return qv::fail(invalid_component("day"));
  // Any single byte separates date and time.
  if (in.rest.empty()) return qv::fail(invalid_component("separator"));
  in.rest.remove_prefix(1);
  auto hour = in.digits(2);
  if (!hour) return qv::fail(invalid_component("hour"));
  if (!in.literal(':')) return qv::fail(std::string(kInvalidLiteral));
  auto minute = in.digits(2);
  if (!minute) return qv::fail(invalid_component("minute"));
  if (!in.literal(':')) return qv::fail(std::string(kInvalidLiteral));
  auto second = in.digits(2);
  if (!second) return qv::fail(invalid_component("second"));
  std::uint32_t nanosecond = 0;
  if (in.literal('.')) {
    if (in.rest.empty() || !is_digit(in.rest.front())) return qv::fail(invalid_component("subsecond"));
    // Digits past the ninth are read and dropped.
    std::uint32_t scale = 100'000'000;
    while (!in.rest.empty() && is_digit(in.rest.front())) {
      // Each digit weighs a tenth of the one before: .25 gives 2 * 100000000 + 5 * 10000000 =
      // 250000000. After the ninth digit the scale is 0, so further digits add nothing.
      nanosecond += static_cast<std::uint32_t>(in.rest.front() - '0') * scale;
      scale /= 10;
      in.rest.remove_prefix(1);
    }
  }
  std::int32_t offset = 0;
  unsigned offset_minutes = 0;
  if (!in.literal('Z') && !in.literal('z')) {
    bool negative = false;
    if (in.literal('-')) {
      negative = true;
    } else if (!in.literal('+')) {
      return qv::fail(invalid_component("offset hour"));
    }
    auto offset_hour = in.digits(2);
    if (!offset_hour || *offset_hour > 23) return qv::fail(invalid_component("offset hour"));
    if (!in.literal(':')) return qv::fail(std::string(kInvalidLiteral));
    auto offset_minute = in.digits(2);
    if (!offset_minute) return qv::fail(invalid_component("offset minute"));
    offset_minutes = *offset_minute;
    // The offset is kept in seconds, with the sign applied to hours and minutes together: -05:30
    // gives -(18000 + 1800) = -19800.
    offset = static_cast<std::int32_t>(*offset_hour * 3600 + *offset_minute * 60);
    if (negative) offset = -offset;
  }
  if (!in.rest.empty()) return qv::fail(std::string(kTrailing));

  // Second 60 is stored as the last nanosecond of second 59, so the range check below lets it
  // through. The flag remembers it until the date and offset are complete and the moment itself
  // can be judged.
  bool leap = *second == 60;
  if (leap) {
    *second = 59;
    nanosecond = 999'999'999;
  }
  // Ranges are checked once the whole text has been read, the offset after the clock.
  if (!date_exists(static_cast<int>(*year), *month, *day)) return qv::fail(not_in_range("day"));
  if (*hour > 23) return qv::fail(not_in_range("hour"));
  if (*minute > 59) return qv::fail(not_in_range("minute"));
  if (*second > 59) return qv::fail(not_in_range("second"));
  if (offset_minutes > 59) return qv::fail(not_in_range("offset minute"));
  v = DateTime{static_cast<int>(*year), *month, *day, *hour, *minute, *second, nanosecond, offset};
  if (leap && !is_leap_second_moment(v)) return qv::fail(not_in_range("second"));
  return v;
}

// Fills in what the strict form requires and the user left out, then parses the result: 2024-1-5T7
// becomes 2024-01-05T07:00:00Z.
qv::Result<DateTime, std::string> parse_iso8601(std::string_view text) {
  // Only an upper-case T splits; a lower-case one stays in the date and is refused there.
  std::size_t t = text.find('T');
  std::string_view date_part = text.substr(0, t);
  std::string_view time_part = t == std::string_view::npos ? std::string_view() : text.substr(t + 1);
  if (!date_part.empty() && date_part.front() == '+') date_part.remove_prefix(1);
  auto date = parse_partial_date(date_part);
  if (!date) return qv::fail(std::move(date).error());

  std::string_view clock = time_part;
  // A time without an offset is taken as UTC.
  std::string offset = "Z";
  if (!time_part.empty() && time_part.back() == 'Z') {
    clock = time_part.substr(0, time_part.size() - 1);
  } else if (auto sign = time_part.find_first_of("+-"); sign != std::string_view::npos) {
    clock = time_part.substr(0, sign);
    std::string_view given = time_part.substr(sign);
    bool ascii = true;
    // The split below cuts by byte and could fall inside a multi-byte character, so only ASCII
    // text is split.
    for (char c : given) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // +05 becomes +05:00 and +0530 becomes +05:30. Any other length goes on unchanged for
    // parse_rfc3339 to judge.
    if (given.size() == 3) {
      offset = fmt::format("{}:00", given);
    } else if (given.size() == 5 && ascii) {
      offset = fmt::format("{}:{}", given.substr(0, 3), given.substr(3));
    } else {
      offset = std::string(given);
    }
  }

  std::string completed;
  // Reached for a date alone, and also when only an offset follows the T; both mean midnight.
  if (clock.empty()) {
    completed = "00:00:00";
  } else {
    auto colons = std::count(clock.begin(), clock.end(), ':');
    // Missing minutes and seconds become zero: 7 gives 7:00:00 and 7:30 gives 7:30:00.
    completed = colons == 0   ? fmt::format("{}:00:00", clock)
                : colons == 1 ? fmt::format("{}:00", clock)
                              : std::string(clock);
  }

  std::string rewritten;
  std::string_view rest = completed;
  // Pads each number to two digits and carries a fraction over as written, so 7:5:3.25 becomes
  // 07:05:03.25. Ranges are not checked here: 200 stays three digits wide, and parse_rfc3339 then
  // refuses it.
  for (bool first = true;; first = false) {
    std::size_t colon = rest.find(':');
    std::string_view component = rest.substr(0, colon);
    std::size_t dot = component.find('.');
    auto number = parse_u8(component.substr(0, dot));
    if (!number) return qv::fail(std::move(number).error());
    if (!first) rewritten += ':';
    rewritten += fmt::format("{:02}", *number);
    if (dot != std::string_view::npos) rewritten.append(component.substr(dot));
    // Must come before the cursor moves on: npos + 1 wraps to 0, so the loop would read the last
    // component forever.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }

  // A negative year keeps its sign, and parse_rfc3339 then refuses it, since it expects four
  // digits at the start.
  std::string year = date->year < 0 ? fmt::format("-{:04}", -date->year) : fmt::format("{:04}", date->year);
  std::string candidate = fmt::format("{}-{:02}-{:02}T{}{}", year, date->month, date->day, rewritten, offset);
  return parse_rfc3339(candidate);
}

qv::Result<std::optional<DateTime>, std::string> parse_timestamp_value(std::string_view text, std::string_view label) {
  // Empty text is a success without a value, which callers can tell apart from a failure.
  if (text.empty()) return std::optional<DateTime>();
  if (auto exact = parse_rfc3339(text)) return std::optional<DateTime>(*exact);
  // The strict reading's reason is dropped: the message always explains the fallback.
  auto fallback = parse_iso8601(text);
  if (!fallback) return qv::fail(fmt::format("failed to parse {} time: {}", label, fallback.error()));
  return std::optional<DateTime>(*fallback);
}

qv::Result<std::string, std::string> parse_timestamp(std::string_view text, std::string_view label) {
  auto value = parse_timestamp_value(text, label);
  if (!value) return qv::fail(std::move(value).error());
  // A time that was not given stays empty text instead of becoming an error.
  if (!*value) return std::string();
  auto written = format_rfc3339(**value);
  if (!written) return qv::fail(fmt::format("failed to format {} time: {}", label, written.error()));
  return std::move(written).value();
}

qv::Result<std::string, std::string> format_rfc3339(const DateTime& v) {
  auto cannot = [](std::string_view component) {
    return fmt::format("The {} component cannot be formatted into the requested format.", component);
  };
  // The fixed form has exactly four digits for the year and no seconds in the offset, so values
  // that do not fit are refused rather than cut short.
  if (v.year < 0 || v.year > 9999) return qv::fail(cannot("year"));
  if (std::abs(v.offset_seconds / 3600) > 23) return qv::fail(cannot("offset_hour"));
  if (v.offset_seconds % 60 != 0) return qv::fail(cannot("offset_second"));
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", v.year, v.month, v.day, v.hour, v.minute, v.second);
  if (v.nanosecond != 0) {
    std::string fraction = fmt::format("{:09}", v.nanosecond);
    // Drops trailing zeros: 250000000 is written as .25. The value is not zero here, so at least
    // one digit remains, and padding to nine first keeps leading zeros such as .000000001.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.';
    out += fraction;
  }
  if (v.offset_seconds == 0) {
    out += 'Z';
  } else {
    // The sign is written separately because division and remainder of a negative number would
    // both be negative. For -19800 this gives 19800 / 3600 = 5 and 330 % 60 = 30, so -05:30.
    int abs = std::abs(v.offset_seconds);
    out += fmt::format("{}{:02}:{:02}", v.offset_seconds < 0 ? '-' : '+', abs / 3600, abs / 60 % 60);
  }
  return out;
}

}  // namespace records

namespace records {

DateTime utc_date_time(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(instant);
  // Rounding down puts a time before 1970 on the day it belongs to and keeps the clock part from
  // going negative. The offset is not set here and keeps the initial value DateTime gives it.
  const auto day = floor<days>(ns);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> clock{ns - day};
  DateTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<unsigned>(ymd.month());
  t.day = static_cast<unsigned>(ymd.day());
  t.hour = static_cast<unsigned>(clock.hours().count());
  t.minute = static_cast<unsigned>(clock.minutes().count());
  t.second = static_cast<unsigned>(clock.seconds().count());
  t.nanosecond = static_cast<std::uint32_t>(clock.subseconds().count());
  return t;
}

}  // namespace records
