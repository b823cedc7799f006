// The seam between the command tree and the command groups.
//
// A command group (episodes, devices, upload, ...) is one `CommandGroup` subclass in its own
// module. The root tree creates it, lets it add its subcommands and arguments under the
// top-level command the root declared (name and help texts come from the registry), and after a
// successful parse the same object is the parsed command: the router calls `run` on it.
//
// To hook a group in: implement `make_<group>_group` (declared in cli/groups.h) in the group's own
// files and put that function into its row of the registry (cli/registry.cc).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/outcome.h"

namespace CLI {
class App;
}

namespace runtime {
struct Runtime;
}

namespace cli {

class OutputWriter;
class InputReader;

// What a parsed command says about its project, for the "[DEBUG] Project scope" line.
struct ProjectScope {
  bool logged = false;                    // the command is one that writes the line
  std::optional<std::string> project_id;  // its --project-id, when given
  bool without_project = false;           // pending-imports list --without-project
};

// What local commands receive from the main task (they run without a Runtime).
struct LocalContext {
  const std::optional<std::string>& config_path;
  const std::optional<std::string>& client_id;
  bool debug;
  InputReader& in;
  OutputWriter& out;
};

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;

  // Adds subcommands (with their about texts), options and positionals under `cmd`, binding
  // them to members of this object. Groups with subcommands need not add `help` or require a
  // subcommand: the root does both for every command that has subcommands.
  virtual void add_to(CLI::App& cmd) = 0;

  // After a successful parse: checks that the parse result and the typed value agree. A
  // non-empty text is reported as a parse error.
  virtual std::optional<std::string> finish(const CLI::App& /*cmd*/) { return std::nullopt; }

  // Runs the parsed command with the per-command context; the output writer is for the commands
  // that stream bytes to standard output while they run.
  virtual Outcome run(const runtime::Runtime& rt, OutputWriter& out) = 0;

  // The project scope of the parsed command (default: none logged).
  virtual ProjectScope project_scope() const { return {}; }

  // Text written to standard error under --debug after the project-scope line and before the
  // command runs (the export request), or nothing.
  virtual std::optional<std::string> debug_preamble(const runtime::Runtime& /*rt*/) const {
    return std::nullopt;
  }

  // Local commands answer here, without a Runtime; routed ones return nothing.
  virtual std::optional<Outcome> run_local(const LocalContext& /*ctx*/) { return std::nullopt; }
};

using GroupFactory = std::unique_ptr<CommandGroup> (*)();

}  // namespace cli
