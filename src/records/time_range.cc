/*
 * Reads both ends of a time window through parse_timestamp, which leaves empty text empty;
 * parse_time_range adds the rule for pairs.
 */
#include "records/time_range.h"

#include "records/timestamp.h"

namespace records {

qv::Result<std::pair<std::string, std::string>, std::string> parse_times(std::string_view start, std::string_view end) {
  auto s = parse_timestamp(start, "start");
  if (!s) return qv::fail(std::move(s).error());
  auto e = parse_timestamp(end, "end");
  if (!e) return qv::fail(std::move(e).error());
  return std::pair{std::move(s).value(), std::move(e).value()};
}

qv::Result<std::pair<std::string, std::string>, std::string> parse_time_range(const std::optional<std::string>& start,
                                                                              const std::optional<std::string>& end) {
  auto times = parse_times(start.value_or(""), end.value_or(""));
  // The pair is judged after parsing, so a bad time is reported before a missing partner, and an
  // empty value counts as not given.
  if (times && times->first.empty() != times->second.empty()) {
    return qv::fail(std::string("both --start and --end must be specified, or neither"));
  }
  return times;
}

}  // namespace records
