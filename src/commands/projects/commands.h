// The `projects` group: list, and `members add|remove`. No project scope applies to either.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "commands/projects/records.h"

namespace projects {

// Has only an output format to parse; the request carries no filter or paging.
struct ProjectListArgs {
  static constexpr cli::CommandInfo command{"list", "List projects"};
  cli::FormatArgs format;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// Arguments common to add and remove. It has no command info and no run() of its own, so it serves
// only as a base: each derived type supplies those two and inherits declare(), which keeps both
// commands' syntax the same.
struct ProjectMemberMutationArgs {
  std::string project_id;
  // Kept in the order typed, repeats included, because the size check counts entries and the
  // request sends them as they are.
  std::vector<std::string> member_ids;
  void declare(cli::Declare& d);
};

struct ProjectMembersAddArgs : ProjectMemberMutationArgs {
  static constexpr cli::CommandInfo command{
      "add", "Give organization members access to a project",
      "Give organization members access to a project. Members with the user role need this access "
      "to use an invite-only project. Organization admins can access every project, and members can "
      "access a project that is not invite-only without being added.\n"
      "\n"
      "Every ID must belong to a member of the organization; if one is unknown, no members are added. "
      "Members who already have access are left unchanged. Requires an organization admin, or an API "
      "key with the projectMembers.update capability for the project."};
  cli::Outcome run(const cli::Context& ctx) const;
};

// Differs from the add command in its help and in the MemberChange its run() passes on.
struct ProjectMembersRemoveArgs : ProjectMemberMutationArgs {
  static constexpr cli::CommandInfo command{
      "remove", "Remove organization members' access to a project",
      "Remove organization members' access to a project. Unknown IDs and members without access are "
      "left unchanged. Requires an organization admin, or an API key with the projectMembers.update "
      "capability for the project."};
  cli::Outcome run(const cli::Context& ctx) const;
};

// A nested level with neither declare() nor run(): it only names the subcommands the kit chooses
// from after `projects members`. A further membership command has to be added to this list to be
// reachable.
struct ProjectMembersCommand {
  static constexpr cli::CommandInfo command{"members", "Add or remove project members"};
  using subcommands = cli::subcommands<ProjectMembersAddArgs, ProjectMembersRemoveArgs>;
};

}  // namespace projects

namespace cli {
std::unique_ptr<CommandGroup> make_projects_group();
}
