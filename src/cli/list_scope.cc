#include "cli/list_scope.h"

#include "records/timestamp.h"

namespace cli {

qv::Result<ListScope, Outcome> list_scope(const Context& ctx, const std::optional<std::string>& project_id,
                                               const std::string& session_key, const std::string& start,
                                               const std::string& end) {
  ListScope scope;
  scope.project_id = project_or_default(project_id, ctx);
  if (!session_key.empty() && scope.project_id.empty()) {
    return qv::fail(refusal("--project-id is required when using --session-key"));
  }
  auto from = records::parse_timestamp(start, "start");
  if (!from) return qv::fail(refusal(from.error()));
  auto to = records::parse_timestamp(end, "end");
  if (!to) return qv::fail(refusal(to.error()));
  scope.start = std::move(from).value();
  scope.end = std::move(to).value();
  return scope;
}

}  // namespace cli
