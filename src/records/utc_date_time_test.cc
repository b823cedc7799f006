/*
 * Checks the conversion of wall-clock instants to UTC fields by formatting each result, so one
 * text comparison covers date, clock, fraction and offset together.
 */
#include "records/utc_date_time.h"

#include <gtest/gtest.h>

namespace records {
namespace {

TEST(UtcDateTime, InstantsAsCalendarFields) {
  using namespace std::chrono;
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
    // Ends the test on a formatting error, because the next line reads the text.
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, c.text);
  }
}

}  // namespace
}  // namespace records
