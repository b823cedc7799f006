// Times typed by users: RFC 3339 first, then the partial ISO 8601 calendar forms rewritten into
// RFC 3339. The offset the user wrote is kept; nothing is converted to UTC.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace records {

struct DateTime {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanosecond = 0;
  std::int32_t offset_seconds = 0;  // east of UTC

  bool operator==(const DateTime&) const = default;

  // The moment in UTC as (seconds since 1970, nanosecond), for comparing values written with different
  // offsets; whole seconds hold every typed year, where nanoseconds since 1970 end in 2262.
  std::pair<std::int64_t, std::uint32_t> instant() const;
};

// The empty text gives no value; a failure reads "failed to parse {label} time: {reason}".
qv::Result<std::optional<DateTime>, std::string> parse_timestamp_value(std::string_view text, std::string_view label);

// The same, written back as RFC 3339 text; the empty text gives the empty text.
qv::Result<std::string, std::string> parse_timestamp(std::string_view text, std::string_view label);

// The strict RFC 3339 reading; the error is the bare reason.
qv::Result<DateTime, std::string> parse_rfc3339(std::string_view text);

// The rewrite of partial forms (bare dates, short clocks, offsets without a colon or none).
qv::Result<DateTime, std::string> parse_iso8601(std::string_view text);

// RFC 3339 text with the fraction trimmed and "Z" for a zero offset; the error is the reason.
qv::Result<std::string, std::string> format_rfc3339(const DateTime& value);

// An instant of the wall clock as a date and time in UTC, to the nanosecond.
DateTime utc_date_time(std::chrono::system_clock::time_point instant);

}  // namespace records
