// The main task's work between the raw arguments and the Outcome: argument list, parse, and the
// one handler (a local command directly, every other command through the router).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/context.h"
#include "cli/host.h"
#include "cli/io.h"
#include "cli/outcome.h"
#include "shell/tree.h"

namespace cli {

// The parser's argument list: "quorvane", then the given arguments as exact byte copies, leaving
// out a "help" that directly precedes "--help".
std::vector<std::string> parser_arguments(const std::vector<std::string>& given);

// The failure line of a command that ran out of memory.
inline constexpr std::string_view kOutOfMemoryLine = "Error: out of memory\n";

// Parses and runs one command line (`given` excludes the program path) with the host's streams
// and seams. An exception the command throws ends it with exit code 1: std::bad_alloc with
// kOutOfMemoryLine, another std::exception with "Error: " and its what().
Outcome dispatch(const std::vector<std::string>& given, const Host& host);
// The same on the tree of `commands` (tests give their own table).
Outcome dispatch(const std::vector<std::string>& given, const Host& host, std::span<const TopLevelCommand> commands);
// The same with the process's own seams and standard error.
Outcome dispatch(const std::vector<std::string>& given, InputReader& in, OutputWriter& out);

// The root long help plus one "\n" on standard output.
Outcome root_help_outcome();

// The global options of a parsed command line.
struct GlobalArgs {
  const std::optional<std::string>& config_path;
  const std::optional<std::string>& client_id;
  bool debug = false;
};

// The router, for every command that talks to the API: loads the Runtime, writes the
// project-scope line under --debug, and runs the command's group.
Outcome dispatch_api_command(CliCommand command, const GlobalArgs& globals, const Host& host);

}  // namespace cli
