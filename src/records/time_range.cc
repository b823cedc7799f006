#include "records/time_range.h"

#include "records/timestamp.h"

namespace records {

qv::Result<std::pair<std::string, std::string>, std::string> parse_time_range(
    const std::optional<std::string>& start, const std::optional<std::string>& end) {
  auto s = parse_timestamp(start.value_or(""), "start");
  if (!s) return qv::fail(std::move(s).error());
  auto e = parse_timestamp(end.value_or(""), "end");
  if (!e) return qv::fail(std::move(e).error());
  if (s->empty() != e->empty()) {
    return qv::fail(std::string("both --start and --end must be specified, or neither"));
  }
  return std::pair{std::move(s).value(), std::move(e).value()};
}

}  // namespace records
