// The router: builds the per-command Runtime, writes the project-scope debug line and runs the
// parsed command's group with its Context.
#include "shell/router.h"

#include <fmt/format.h>

#include "shell/dispatch.h"
#include "cli/io.h"
#include "cli/seams.h"
#include "output.h"
#include "runtime.h"

namespace cli {

// --without-project beats --project-id, which beats the default: p1 given with default d1 yields
// "p1 (source: --project-id)".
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
  return fmt::format("[DEBUG] Project scope: {} (source: {})\n",
                     id.empty() ? "unscoped" : output::escape_terminal_text(id), source);
}

// The group is asked for its scope only if the command is project-scoped.
void log_project_scope(const CliCommand& command, const runtime::Runtime& rt, OutputWriter& err) {
  if (!command.project_scoped) return;
  const auto line =
      project_scope_line(command.group->project_scope(), rt.default_project_id, rt.default_project_source);
  if (line) {
    (void)err.write_all(*line);
    (void)err.flush();
  }
}

Outcome dispatch_api_command(CliCommand command, const GlobalArgs& globals, const Host& host) {
  // A copy, because `host` is const and the options are moved into load below.
  runtime::LoadOptions load = host.load;
  // Refers to the host's error writer, which must outlive each copy of this callback. Flushing
  // after each text shows it at once.
  const auto to_err = [&err = host.err](std::string_view text) {
    (void)err.write_all(text);
    (void)err.flush();
  };
  load.warn = to_err;
  // Warnings go to stderr regardless, but a debug sink set by the host is kept.
  if (!load.client_options.debug_sink) load.client_options.debug_sink = to_err;
  auto loaded = runtime::load(globals.config_path, globals.client_id, globals.debug, std::move(load));
  // A failed load ends the command before its group runs.
  if (!loaded.ok()) return Outcome::failure(output::terminal_text(loaded.error()));
  const runtime::Runtime& rt = loaded.value();
  // The scope line precedes the group's preamble.
  if (globals.debug) {
    log_project_scope(command, rt, host.err);
    if (auto preamble = command.group->debug_preamble(rt)) {
      (void)host.err.write_all(*preamble);
      (void)host.err.flush();
    }
  }
  // The system clock and sleeper step in where the host gives none. The local pointers keep both
  // alive until run returns.
  const auto& client = host.load.client_options;
  const std::shared_ptr<api::Clock> clock = client.clock ? client.clock : api::system_clock();
  const std::shared_ptr<api::Sleeper> sleeper = client.sleeper ? client.sleeper : api::system_sleeper();
  const Seams seams{host.ctrl_c, host.fs, host.wall_clock};
  const Context ctx{rt, host.out, host.err, *clock, *sleeper, seams};
  return command.group->run(ctx);
}

}  // namespace cli
