// `automations runs`: start, list, get and delete an automation's runs. The client starts a run
// once and never waits for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "commands/automations/runs.h"

namespace automations::runs {

// Holds the arguments of the four run commands and gathers them under `runs`. Each command struct
// follows one pattern: `command` gives its name and help, `declare` ties its fields to the command
// line, and the const `run` acts on the filled fields. Parsing must therefore come between
// `declare` and `run`. An empty optional or vector means the option was not given.
struct AutomationRunAddArgs {
  static constexpr cli::CommandInfo command{
      "add", "Start a run of an automation",
      "Start a run of an automation. The run is created pending and executes as the automation's owner, "
      "with the owner's data access and AI usage; follow it with `automations runs get`.\n\nSigned-in "
      "members and personal access tokens must give --run-prompt. Organization API keys must omit it; "
      "their runs use only the automation's saved instructions."};
  std::string automation_id;
  std::optional<std::string> run_prompt;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The `delete` command. It has no format field, since its result is a confirmation line and not a
// record.
struct AutomationRunIdArgs {
  static constexpr cli::CommandInfo command{
      "delete", "Delete a run and its chat",
      "Delete one run and its chat. The run no longer appears in run lists. A run that is still in "
      "progress stops."};
  std::string run_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct AutomationRunGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get a run, including its prompts, result, and final answer"};
  cli::FormatArgs format;
  std::string run_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct AutomationRunListArgs {
  static constexpr cli::CommandInfo command{"list", "List a project's automation runs, newest first by default"};
  cli::FormatArgs format;
  std::vector<std::string> automation_id;
  std::optional<std::string> created_after;
  std::optional<std::string> created_before;
  // Stays empty without --limit; the default is filled in when the query is built.
  std::optional<std::int64_t> limit;
  std::optional<std::uint64_t> offset;
  std::optional<std::string> owner_member_id;
  std::optional<std::string> project_id;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_order;
  std::vector<std::string> status;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The command types listed here become the subcommands of `runs`, with `AutomationRunIdArgs`
// serving as delete.
struct AutomationRunsCommand {
  static constexpr cli::CommandInfo command{"runs", "Start, list, get, and delete automation runs"};
  using subcommands =
      cli::subcommands<AutomationRunAddArgs, AutomationRunIdArgs, AutomationRunGetArgs, AutomationRunListArgs>;
};

}  // namespace automations::runs
