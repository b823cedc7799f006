// The project and time range that the catalogue lists (recordings, topics, coverage) check
// before they send anything.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "cli/kit.h"

namespace recordings {

struct ListScope {
  std::string project_id;  // the explicit --project-id, else the default project; may be empty
  std::string start;       // RFC 3339 texts, empty when not given
  std::string end;
};

// In this order: the project; a session key with an empty project is refused; --start, then
// --end, through records::parse_timestamp. A refusal is the Outcome to return.
qv::Result<ListScope, cli::Outcome> list_scope(const cli::Context& ctx, const std::optional<std::string>& project_id,
                                               const std::optional<std::string>& session_key,
                                               const std::optional<std::string>& start,
                                               const std::optional<std::string>& end);

}  // namespace recordings
