// The seam between the command tree and the command groups.
//
// A command group (episodes, devices, upload, ...) is one `CommandGroup` in its own module. The
// root tree creates it, lets it add its subcommands and arguments under the top-level command
// the root declared (name and help texts come from the registry), and after a successful parse
// the same object is the parsed command: the router calls `run` on it.
//
// API command groups are built with the typed kit (cli/kit.h): each subcommand is one argument
// type with `declare` and `run`, and `cli::group<...>()` makes the CommandGroup. Hook a group in
// by declaring `make_<group>_group` in the group's commands.h, defining it in its commands file and
// naming it in its row of the registry (shell/registry.cc). A command without subcommands is
// `cli::command<A>()` (upload, export); a local subcommand has `run_local` (auth login, config).
// Hand-written CommandGroups remain only for version and completion.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/outcome.h"

namespace CLI {
class App;
}

namespace runtime {
struct Runtime;
}
namespace config {
class Environment;
}
namespace qv {
class FileSystem;
}

namespace cli {

class OutputWriter;
class InputReader;
struct Context;

// The project options of a parsed command, for the "[DEBUG] Project scope" line. The commands
// that write the line are those that declare a scoping --project-id (cli::Declare::project_id,
// or cli::marks_project_scope); the group reports the values.
struct ProjectScope {
  std::optional<std::string> project_id;  // its --project-id, when given
  bool without_project = false;           // e.g. pending-imports list --without-project
  bool no_line = false;                   // no line this time (device-tokens add --device-id)
};

// What local commands receive from the main task (they run without a Runtime).
struct LocalContext {
  const std::optional<std::string>& config_path;
  const std::optional<std::string>& client_id;
  bool debug;
  InputReader& in;
  OutputWriter& out;
  OutputWriter& err;                         // warnings written while the command runs
  const config::Environment* env = nullptr;  // default: the process environment
  qv::FileSystem* fs = nullptr;              // default: the real file system
};

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;

  // Adds subcommands (with their about texts), options and positionals under `cmd`, binding
  // them to members of this object. Groups with subcommands need not add `help` or require a
  // subcommand: the root does both for every command that has subcommands, and it owns
  // require_subcommand and preparse_callback of those commands (set after this returns).
  virtual void add_to(CLI::App& cmd) = 0;

  // The same for parsing `words` (the command line): a subcommand that none of the words names
  // cannot be chosen, so it may get its name and help texts alone. By default, all of add_to.
  virtual void add_for(CLI::App& cmd, const std::vector<std::string>& /*words*/) { add_to(cmd); }

  // After a successful parse: checks that the parse result and the typed value agree. A
  // non-empty text is reported as a parse error.
  virtual std::optional<std::string> finish(const CLI::App& /*cmd*/) { return std::nullopt; }

  // Runs the parsed command with the per-command context (cli/context.h).
  virtual Outcome run(const Context& ctx) = 0;

  // The project options of the parsed command (default: none given).
  virtual ProjectScope project_scope() const { return {}; }

  // Text written to standard error under --debug after the project-scope line and before the
  // command runs (the export request), or nothing.
  virtual std::optional<std::string> debug_preamble(const runtime::Runtime& /*rt*/) const { return std::nullopt; }

  // Local commands answer here, without a Runtime; routed ones return nothing.
  virtual std::optional<Outcome> run_local(const LocalContext& /*ctx*/) { return std::nullopt; }
};

using GroupFactory = std::unique_ptr<CommandGroup> (*)();

}  // namespace cli
