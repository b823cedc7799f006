// The whole command tree of `quorvane` on CLI11: root, global options, the top-level commands of
// the registry with their subtrees, and the settings the parser needs (last occurrence wins,
// boolean values only after "=", `help` subcommands, required subcommands, -h against --help).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/group.h"
#include "shell/registry.h"

namespace CLI {
class App;
}

namespace cli {

inline constexpr std::string_view kProgramName = "quorvane";
inline constexpr std::string_view kRootAbout = "Command line client for the Quorvane data platform";

// The parsed top-level command: its name, the names down to the command that was run
// ({"devices", "property-intervals", "get"}), and the group object holding the parsed values.
struct CliCommand {
  std::string name;
  std::vector<std::string> path;
  std::unique_ptr<CommandGroup> group;
  bool project_scoped = false;  // it declares a scoping --project-id (cli/args.h)
};

// The parsed command line.
struct Cli {
  std::optional<std::string> client_id;
  std::optional<std::string> config;  // a path: any bytes
  bool debug = false;
  std::optional<CliCommand> command;
};

// A parse that did not give a command: help the user asked for (stdout, exit 0), or an error or
// help shown in place of an error (stderr, exit 1).
struct ParseFailure {
  bool help_requested = false;
  std::string text;
};

class CommandTree {
 public:
  // The tree of `commands` (tests give their own table). With `only`, the other top-level
  // commands are left out: a run that names its command builds just that one (see
  // `command_to_build`). With `words` too (the parser arguments to parse), the subcommands of
  // `only` that none of the words names get their names and help texts alone, since no parse of
  // those words can choose them (CommandGroup::add_for).
  explicit CommandTree(std::span<const TopLevelCommand> commands = top_level_commands(),
                       std::optional<std::string_view> only = std::nullopt,
                       const std::vector<std::string>* words = nullptr);
  ~CommandTree();
  CommandTree(const CommandTree&) = delete;
  CommandTree& operator=(const CommandTree&) = delete;

  CLI::App& root() { return *root_; }
  const CLI::App& root() const { return *root_; }

  // Parses `args` (the first entry is the program name). A tree parses once.
  qv::Result<Cli, ParseFailure> parse(const std::vector<std::string>& given);

  // The one top-level command whose subtree parsing `given` (parser arguments) needs, when plain
  // to see: the first word at the root after the global options, or the word after `help`.
  // Nothing when every subtree may be needed (no command, an unknown one, `completion`, "--").
  static std::optional<std::string> command_to_build(const std::vector<std::string>& given,
                                                     std::span<const TopLevelCommand> commands);
  // The parse chose a command that this tree did not build (the caller parses again on a whole tree).
  bool chose_unbuilt() const { return chose_unbuilt_; }

 private:
  struct Globals {
    std::optional<std::string> client_id;
    std::optional<std::string> config;
    bool debug = false;
  };
  std::unique_ptr<CLI::App> root_;
  Globals globals_;
  std::vector<std::pair<CLI::App*, std::unique_ptr<CommandGroup>>> groups_;
  // Commands with subcommands, and whether each was given with nothing after its name.
  std::map<const CLI::App*, bool> bare_;
  bool chose_unbuilt_ = false;

  void finalize(CLI::App& app);
  // The argument list as CLI11 is to read it, or the text of a parse error.
  qv::Result<std::vector<std::string>, std::string> prepare(const std::vector<std::string>& given) const;
};

// Help of one command: `long_form` is --help (the long about where there is one), else -h.
std::string render_help(const CLI::App& app, bool long_form);

// The command's path as usage shows it: "quorvane episodes list".
std::string command_path(const CLI::App& app);

// The `help` subcommand every command with subcommands carries.
inline constexpr std::string_view kHelpCommand = "help";
bool is_help_command(const CLI::App& app);

}  // namespace cli
