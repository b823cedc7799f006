// The `automations` group: add, delete, edit, get, list, and the runs and trigger subgroups.
// Records go to standard output; every message, success lines included, to standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/group.h"
#include "cli/kit.h"
#include "commands/automations/records.h"

namespace automations {

// An automations command refuses an empty project rather than falling back to the default.
inline constexpr std::string_view kAutomationsProjectIdHelp =
    "Project ID (required; defaults to QUORVANE_DEFAULT_PROJECT_ID, then saved default_project_id; cannot be "
    "empty)";

// The one automation a subcommand acts on (delete, trigger delete).
struct AutomationIdArgs {
  std::string automation_id;
  void declare(cli::Declare& d);
};

// The same with the output format (get, trigger get).
struct AutomationGetArgs {
  cli::FormatArgs format;
  std::string automation_id;
  void declare(cli::Declare& d);
};

struct AutomationAddArgs {
  static constexpr cli::CommandInfo command{"add", "Create an automation"};
  std::string action_prompt;
  std::optional<std::string> model_selection;
  std::string name;
  std::optional<std::string> project_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct AutomationDeleteCommand : AutomationIdArgs {
  static constexpr cli::CommandInfo command{
      "delete", "Delete an automation, its trigger, and its runs",
      "Delete an automation, its trigger, and its runs. Each run's chat is deleted with the run, "
      "including a run that is still in progress."};
  cli::Outcome run(const cli::Context& ctx) const;
};

struct AutomationEditArgs {
  static constexpr cli::CommandInfo command{
      "edit", "Edit an automation's name, instructions, or model",
      "Edit an automation's name, saved instructions, or model family. Runs already created keep "
      "the instructions they started with."};
  std::string automation_id;
  std::optional<std::string> action_prompt;
  bool clear_model_selection = false;
  std::optional<std::string> model_selection;
  std::optional<std::string> name;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
  // The body of the edit: only what was given.
  EditAutomationRequest request() const;
};

struct AutomationGetCommand : AutomationGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get an automation"};
  cli::Outcome run(const cli::Context& ctx) const;
};

struct AutomationListArgs {
  static constexpr cli::CommandInfo command{"list",
                                            "List a project's automations, newest first, with their run counts"};
  cli::FormatArgs format;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::optional<std::string> project_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace automations

namespace cli {
std::unique_ptr<CommandGroup> make_automations_group();
}  // namespace cli
