// The project and time range that a list scoped to a project and a window (recordings, topics,
// coverage) checks before it sends anything.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "cli/kit.h"

namespace cli {

struct ListScope {
  std::string project_id;  // the explicit --project-id, else the default project; may be empty
  std::string start;       // RFC 3339 texts, empty when not given
  std::string end;
};

// In this order: the project; a session key with an empty project is refused; --start, then
// --end, through records::parse_timestamp. A refusal is the Outcome to return.
qv::Result<ListScope, Outcome> list_scope(const Context& ctx, const std::optional<std::string>& project_id,
                                          const std::string& session_key, const std::string& start,
                                          const std::string& end);

// A list query as the options filled it, with its project and times set by list_scope.
template <class Query>
qv::Result<Query, Outcome> scoped_query(const Context& ctx, const std::optional<std::string>& project_id, Query q) {
  auto scope = list_scope(ctx, project_id, q.session_key, q.start, q.end);
  if (!scope) return qv::fail(std::move(scope).error());
  q.project_id = std::move(scope->project_id);
  q.start = std::move(scope->start);
  q.end = std::move(scope->end);
  return q;
}

}  // namespace cli
