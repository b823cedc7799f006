// A schedule anchor as typed, moved to UTC.
#include "commands/automations/trigger.h"

#include <chrono>

#include <fmt/core.h>

#include "records/timestamp.h"

namespace automations::trigger {

qv::Result<std::string, std::string> schedule_anchor_utc(std::string_view text) {
  auto parsed = records::parse_timestamp_value(text, "schedule anchor");
  if (!parsed) return qv::fail(std::move(parsed).error());
  if (!*parsed) return qv::fail(std::string("--schedule-anchor cannot be empty"));
  const records::DateTime& typed = **parsed;
  // The offset is whole seconds, so the fraction stays as typed.
  using namespace std::chrono;
  const sys_seconds instant{seconds{typed.instant().first}};
  const auto midnight = floor<days>(instant);
  const year_month_day ymd(midnight);
  const hh_mm_ss<seconds> clock(instant - midnight);
  records::DateTime utc;
  utc.year = static_cast<int>(ymd.year());
  utc.month = static_cast<unsigned>(ymd.month());
  utc.day = static_cast<unsigned>(ymd.day());
  utc.hour = static_cast<unsigned>(clock.hours().count());
  utc.minute = static_cast<unsigned>(clock.minutes().count());
  utc.second = static_cast<unsigned>(clock.seconds().count());
  utc.nanosecond = typed.nanosecond;
  // A UTC year outside 0000-9999 (either way) cannot be written, so nothing is sent.
  auto written = records::format_rfc3339(utc);
  if (!written) return qv::fail(fmt::format("failed to format schedule anchor time: {}", written.error()));
  return std::move(written).value();
}

}  // namespace automations::trigger
