// The seam between the command tree and the command groups.
//
// A command group (episodes, devices, upload, ...) is one `CommandGroup` subclass in its own
// module. The root tree creates it, lets it add its subcommands and arguments under the
// top-level command the root declared (name and help texts come from the registry), and after a
// successful parse the same object is the parsed command: the router calls `run` on it.
//
// To hook a group in: implement `make_<group>_group` (declared in cli/groups.h) in the group's own
// files and put that function into its row of the registry (cli/registry.cc). For example:
//
//   class EpisodesGroup final : public cli::CommandGroup {
//     void add_to(CLI::App& cmd) override {
//       CLI::App* list = cmd.add_subcommand("list", "List episodes");
//       cli::add_format_args(*list, list_.format);                       // cli/args.h
//       cli::add_text_option(*list, "--project-id", list_.project_id, "PROJECT_ID", "...",
//                            cli::parse_trimmed);
//     }
//     std::optional<std::string> finish(const CLI::App& cmd) override {
//       for (const CLI::App* sub : cmd.get_subcommands()) action_ = sub->get_name();
//       return std::nullopt;
//     }
//     cli::Outcome run(const runtime::Runtime& rt, cli::OutputWriter&) override {
//       if (action_ == "list") return list_episodes(rt, list_);
//       ...
//     }
//     cli::ProjectScope project_scope() const override { ... }
//   };
//   std::unique_ptr<cli::CommandGroup> cli::make_episodes_group() {
//     return std::make_unique<EpisodesGroup>();
//   }
//
// Options added through cli/args.h keep the last of repeated values, read booleans with
// parse_bool (value only after "=") and frame refused values the same way everywhere.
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

// The project options of a parsed command, for the "[DEBUG] Project scope" line. Which commands
// write the line is the router's list (cli/router.cc); the group only reports its values.
struct ProjectScope {
  std::optional<std::string> project_id;  // its --project-id, when given
  bool without_project = false;           // pending-imports list --without-project
  bool device_id_given = false;           // device-tokens add --device-id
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
  // subcommand: the root does both for every command that has subcommands, and it owns
  // require_subcommand and preparse_callback of those commands (set after this returns).
  virtual void add_to(CLI::App& cmd) = 0;

  // After a successful parse: checks that the parse result and the typed value agree. A
  // non-empty text is reported as a parse error.
  virtual std::optional<std::string> finish(const CLI::App& /*cmd*/) { return std::nullopt; }

  // Runs the parsed command with the per-command context; the output writer is for the commands
  // that stream bytes to standard output while they run.
  virtual Outcome run(const runtime::Runtime& rt, OutputWriter& out) = 0;

  // The project options of the parsed command (default: none given).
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
