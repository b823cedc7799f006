// Instants of the wall clock as calendar dates and times in UTC; apart from the typed times, so that
// their readers do not parse <chrono>.
#pragma once

#include <chrono>

#include "records/timestamp.h"

namespace records {

// An instant of the wall clock as a date and time in UTC, to the nanosecond.
DateTime utc_date_time(std::chrono::system_clock::time_point instant);

}  // namespace records
