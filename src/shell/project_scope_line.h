// The project-scope debug line that the router (dispatch_api_command) writes under --debug.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/context.h"
#include "cli/group.h"
#include "shell/tree.h"

namespace cli {

// "[DEBUG] Project scope: {} (source: {})\n" for a project-scoped command's options, or nothing
// when the command asks for no line this time.
std::optional<std::string> project_scope_line(const ProjectScope& scope, std::string_view default_project_id,
                                              std::string_view default_project_source);

// Writes the project-scope line of `command` to `err` when the command is project-scoped (a
// failed write is ignored).
void log_project_scope(const CliCommand& command, const runtime::Runtime& rt, OutputWriter& err);

}  // namespace cli
