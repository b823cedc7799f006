// The project-scope debug line that the router writes under --debug.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/group.h"
#include "cli/tree.h"

namespace cli {

// True for the commands (by path, e.g. "devices property-intervals get") that carry a project
// scope and write the debug line.
bool logs_project_scope(std::string_view path);

// "[DEBUG] Project scope: {} (source: {})\n" for the command at `path`, or nothing when the
// command carries no project scope.
std::optional<std::string> project_scope_line(std::string_view path, const ProjectScope& scope,
                                              std::string_view default_project_id,
                                              std::string_view default_project_source);

// Writes the project-scope line of `command` to standard error (a failed write is ignored).
void log_project_scope(const CliCommand& command, const runtime::Runtime& rt);

}  // namespace cli
