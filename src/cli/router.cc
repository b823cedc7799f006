// The router: builds the per-command Runtime, writes the project-scope debug line and runs the
// parsed command's group.
#include "cli/router.h"

#include <unistd.h>

#include <fmt/format.h>

#include "cli/dispatch.h"
#include "cli/io.h"
#include "runtime.h"

namespace cli {

std::optional<std::string> project_scope_line(const ProjectScope& scope,
                                              std::string_view default_project_id,
                                              std::string_view default_project_source) {
  if (!scope.logged) return std::nullopt;
  std::string_view id = default_project_id;
  std::string_view source = default_project_source;
  if (scope.without_project) {
    id = {};
    source = "--without-project";
  } else if (scope.project_id) {
    id = *scope.project_id;
    source = "--project-id";
  }
  return fmt::format("[DEBUG] Project scope: {} (source: {})\n", id.empty() ? "unscoped" : id,
                     source);
}

void log_project_scope(const CliCommand& command, const runtime::Runtime& rt) {
  const auto line =
      project_scope_line(command.group->project_scope(), rt.default_project_id, rt.default_project_source);
  if (line) (void)write_fd(STDERR_FILENO, *line);
}

Outcome dispatch_api_command(CliCommand command, const std::optional<std::string>& config_path,
                             const std::optional<std::string>& client_id, bool debug,
                             OutputWriter& out) {
  auto loaded = runtime::load(config_path, client_id, debug);
  if (!loaded.ok()) return Outcome::failure(std::move(loaded.error()));
  const runtime::Runtime& rt = loaded.value();
  if (debug) {
    log_project_scope(command, rt);
    if (auto preamble = command.group->debug_preamble(rt)) (void)write_fd(STDERR_FILENO, *preamble);
  }
  return command.group->run(rt, out);
}

}  // namespace cli
