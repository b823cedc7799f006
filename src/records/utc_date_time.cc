// Instants of the wall clock as calendar dates and times in UTC.
#include "records/utc_date_time.h"

namespace records {

DateTime utc_date_time(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  // Nanoseconds are the unit DateTime stores, so the remainder below fills its fraction directly.
  const auto ns = time_point_cast<nanoseconds>(instant);
  // Rounds down, not towards zero: one nanosecond before 1970 gives day -1 and a remainder of
  // 23:59:59.999999999, never a negative clock.
  const auto day = floor<days>(ns);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> clock{ns - day};
  // The offset keeps its default of 0, which means UTC.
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
