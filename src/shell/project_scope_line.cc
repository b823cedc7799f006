/*
 * Forms the debug line that tells which project a command works on and where that choice came
 * from, and writes it for project-scoped commands. The command's own options win over the
 * runtime's default.
 */
#include "shell/project_scope_line.h"

#include <fmt/format.h>

#include "cli/io.h"
#include "output.h"
#include "runtime.h"

namespace cli {

std::optional<std::string> project_scope_line(const ProjectScope& scope, std::string_view default_project_id,
                                              std::string_view default_project_source) {
  if (scope.no_line) return std::nullopt;
  std::string_view id = default_project_id;
  std::string_view source = default_project_source;
  if (scope.without_project) {
    id = {};
    source = "--without-project";
  } else if (scope.project_id) {
    id = *scope.project_id;
    source = "--project-id";
  }
  // An empty id counts as no project, even when it came from --project-id; others are escaped for
  // the terminal.
  return fmt::format("[DEBUG] Project scope: {} (source: {})\n",
                     id.empty() ? "unscoped" : output::escape_terminal_text(id), source);
}

void log_project_scope(const CliCommand& command, const runtime::Runtime& rt, OutputWriter& err) {
  if (!command.project_scoped) return;
  const auto line =
      project_scope_line(command.group->project_scope(), rt.default_project_id, rt.default_project_source);
  if (line) {
    (void)err.write_all(*line);
    (void)err.flush();
  }
}

}  // namespace cli
