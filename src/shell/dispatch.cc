/*
 * Takes a command line from raw words to a finished Outcome. dispatch wraps parse_and_run, which
 * builds a command tree, parses the words and offers the command to its group's `run_local`; if
 * that returns nothing, dispatch_api_command loads a Runtime and calls `run`. Parse errors, load
 * errors and standard exceptions come back as Outcomes too.
 */
#include "shell/dispatch.h"

#include <unistd.h>

#include <exception>
#include <new>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "output.h"
#include "runtime.h"
#include "shell/project_scope_line.h"

namespace cli {

// Puts the program name first and drops a `help` that stands directly before `--help`, so `config
// help --help` is parsed as `quorvane config --help`. A `help` elsewhere is kept.
std::vector<std::string> parser_arguments(const std::vector<std::string>& given) {
  std::vector<std::string> args;
  args.reserve(given.size() + 1);
  args.emplace_back(kProgramName);
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] == "help" && i + 1 < given.size() && given[i + 1] == "--help") continue;
    args.push_back(given[i]);
  }
  return args;
}

// Builds its own tree, since the one used for parsing may hold only part of the commands.
Outcome root_help_outcome() {
  try {
    CommandTree tree;
    return Outcome::success(render_help(tree.root(), true) + "\n");
  } catch (const std::exception& e) {
    return Outcome::failure(fmt::format("failed to render help: {}\n", e.what()));
  }
}

// The router: builds the per-command Runtime, writes the project-scope debug line and runs the
// parsed command's group with its Context.
Outcome dispatch_api_command(CliCommand command, const GlobalArgs& globals, const Host& host) {
  runtime::LoadOptions load = host.load;
  const auto to_err = [&err = host.err](std::string_view text) {
    (void)err.write_all(text);
    (void)err.flush();
  };
  load.warn = to_err;
  // A debug sink supplied by the host is kept, whereas `warn` is always replaced.
  if (!load.client_options.debug_sink) load.client_options.debug_sink = to_err;
  auto loaded = runtime::load(globals.config_path, globals.client_id, globals.debug, std::move(load));
  if (!loaded.ok()) return Outcome::failure(output::terminal_text(loaded.error()));
  const runtime::Runtime& rt = loaded.value();
  if (globals.debug) {
    log_project_scope(command, rt, host.err);
    if (auto preamble = command.group->debug_preamble(rt)) {
      (void)host.err.write_all(*preamble);
      (void)host.err.flush();
    }
  }
  const auto& client = host.load.client_options;
  // These two locals share ownership of the clock and sleeper handed to `ctx`, so they must live
  // until `run` returns.
  const std::shared_ptr<api::Clock> clock = client.clock ? client.clock : api::system_clock();
  const std::shared_ptr<api::Sleeper> sleeper = client.sleeper ? client.sleeper : api::system_sleeper();
  const Context ctx{rt, host.out, host.err, *clock, *sleeper, host.seams};
  return command.group->run(ctx);
}

namespace {

Outcome parse_and_run(const std::vector<std::string>& given, const Host& host,
                      std::span<const TopLevelCommand> commands) {
  const std::vector<std::string> args = parser_arguments(given);
  // Only the named command's subtree is built, and in it only the subcommands the words name:
  // building all of them is most of a short run.
  const std::optional<std::string> only = CommandTree::command_to_build(args, commands);
  std::optional<CommandTree> tree;
  tree.emplace(commands, only, &args);
  auto parsed = tree->parse(args);
  // The failure may only mean that the partial tree lacked what the words name, so the full tree
  // decides. Other failures are not retried.
  if (!parsed.ok() && tree->chose_unbuilt()) {
    tree.emplace(commands);
    parsed = tree->parse(args);
  }
  if (!parsed.ok()) {
    ParseFailure& f = parsed.error();
    // Help arrives as a parse failure but counts as success for the user.
    if (f.help_requested) return Outcome::success(std::move(f.text));
    return Outcome::failure(std::move(f.text));
  }
  Cli& cli = parsed.value();
  if (!cli.command) return root_help_outcome();
  const LocalContext ctx{cli.config, cli.client_id, cli.debug,     host.in,
                         host.out,   host.err,      host.load.env, host.load.fs};
  // A returned Outcome ends the command here, before any Runtime is loaded.
  if (auto local = cli.command->group->run_local(ctx)) return std::move(*local);
  return dispatch_api_command(std::move(*cli.command), GlobalArgs{cli.config, cli.client_id, cli.debug}, host);
}

}  // namespace

Outcome dispatch(const std::vector<std::string>& given, const Host& host) {
  return dispatch(given, host, top_level_commands());
}

Outcome dispatch(const std::vector<std::string>& given, const Host& host, std::span<const TopLevelCommand> commands) {
  // Caught here, the exception has unwound the command: its staging guards have run, and what it
  // streamed stays written.
  try {
    return parse_and_run(given, host, commands);
  } catch (const std::bad_alloc&) {
    // This handler has to precede the general one, since bad_alloc is itself a std::exception. It
    // returns a fixed line and formats nothing.
    return Outcome::failure(std::string(kOutOfMemoryLine));
  } catch (const std::exception& e) {
    return Outcome::failure(fmt::format("Error: {}\n", output::escape_terminal_text(e.what())));
  }
}

Outcome dispatch(const std::vector<std::string>& given, InputReader& in, OutputWriter& out) {
  // A local is enough for the Host, because the nested call returns before `err` is destroyed.
  FdWriter err(STDERR_FILENO, false);
  return dispatch(given, Host{in, out, err, {}, {}});
}

}  // namespace cli
