// The router: builds the per-command Runtime, writes the project-scope debug line and runs the
// parsed command's group.
#include "cli/router.h"

#include <unistd.h>

#include <fmt/format.h>

#include "cli/dispatch.h"
#include "cli/io.h"
#include "runtime.h"

namespace cli {

namespace {

// Commands whose project option scopes what they read or create. The --project-id of the
// org-members, projects and sites commands names the project to act on, so they are not here.
constexpr std::string_view kScopedCommands[] = {
    "attachments list",
    "automations add",
    "automations list",
    "automations runs list",
    "coverage list",
    "datasets add",
    "datasets list",
    "device-tokens add",
    "devices add",
    "devices delete",
    "devices edit",
    "devices get",
    "devices list",
    "devices property-intervals get",
    "devices property-intervals list",
    "devices property-intervals update",
    "episodes add",
    "episodes list",
    "events add",
    "events list",
    "export",
    "import-errors list",
    "pending-imports list",
    "recordings list",
    "sessions add",
    "sessions delete",
    "sessions edit",
    "sessions get",
    "sessions list",
    "sessions recordings add",
    "sessions recordings list",
    "sessions recordings remove",
    "topics list",
    "upload",
};

}  // namespace

bool logs_project_scope(std::string_view path) {
  for (std::string_view c : kScopedCommands) {
    if (c == path) return true;
  }
  return false;
}

std::optional<std::string> project_scope_line(std::string_view path, const ProjectScope& scope,
                                              std::string_view default_project_id,
                                              std::string_view default_project_source) {
  if (!logs_project_scope(path)) return std::nullopt;
  // The device names the project then.
  if (path == "device-tokens add" && scope.device_id_given && !scope.project_id) return std::nullopt;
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
  const std::string path = fmt::format("{}", fmt::join(command.path, " "));
  const auto line = project_scope_line(path, command.group->project_scope(), rt.default_project_id,
                                       rt.default_project_source);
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
