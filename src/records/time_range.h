// The --start/--end window of a command, checked before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/result.h"

namespace records {

// A --start/--end pair as RFC 3339 texts, both empty or both given.
qv::Result<std::pair<std::string, std::string>, std::string> parse_time_range(
    const std::optional<std::string>& start, const std::optional<std::string>& end);

}  // namespace records
