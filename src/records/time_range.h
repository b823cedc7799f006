// The --start/--end window of a command, checked before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace records {

// --start and --end as RFC 3339 texts, each empty when not given; the first refusal, start first.
qv::Result<std::pair<std::string, std::string>, std::string> parse_times(std::string_view start, std::string_view end);

// A --start/--end pair as RFC 3339 texts, both empty or both given.
qv::Result<std::pair<std::string, std::string>, std::string> parse_time_range(const std::optional<std::string>& start,
                                                                              const std::optional<std::string>& end);

}  // namespace records
