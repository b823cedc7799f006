/*
 * Settles the project, then the times, and stops at the first refusal, so a caller gets either a
 * complete scope or one Outcome to return.
 */
#include "cli/list_scope.h"

#include "records/time_range.h"

namespace cli {

qv::Result<ListScope, Outcome> list_scope(const Context& ctx, const std::optional<std::string>& project_id,
                                          const std::string& session_key, const std::string& start,
                                          const std::string& end) {
  ListScope scope;
  scope.project_id = project_or_default(project_id, ctx);
  // Tested after the fallback, so a default project is enough for a session key.
  if (!session_key.empty() && scope.project_id.empty()) {
    return qv::fail(refusal("--project-id is required when using --session-key"));
  }
  auto times = records::parse_times(start, end);
  if (!times) return qv::fail(refusal(times.error()));
  scope.start = std::move(times->first);
  scope.end = std::move(times->second);
  return scope;
}

}  // namespace cli
