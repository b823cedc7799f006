/*
 * Runs the project commands, turning parsed arguments into one API call and its result into a
 * cli::Outcome. Listing fetches the projects and formats them itself. Adding and removing members
 * share one set of positionals and differ only in the MemberChange they hand to
 * change_project_members, which checks, sends and words the change.
 */
#include "commands/projects/commands.h"

#include "api/client.h"
#include "commands/projects/members.h"

namespace projects {

void ProjectListArgs::declare(cli::Declare& d) { d.format(format); }

cli::Outcome ProjectListArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<std::vector<Project>>("/v1/projects");
  if (!r) return cli::failure("Failed to list projects", r.error());
  return records::format_output(*r, format.format);
}

void ProjectMemberMutationArgs::declare(cli::Declare& d) {
  d.positional("PROJECT_ID", project_id, "", cli::parse_id);
  // The limit in this help text is enforced later, in change_project_members, and not while
  // parsing.
  d.positionals("MEMBER_ID", member_ids, "Organization member IDs (at most 50)", cli::parse_id);
}

cli::Outcome ProjectMembersAddArgs::run(const cli::Context& ctx) const {
  return change_project_members(ctx.client(), project_id, member_ids, MemberChange::add);
}

cli::Outcome ProjectMembersRemoveArgs::run(const cli::Context& ctx) const {
  return change_project_members(ctx.client(), project_id, member_ids, MemberChange::remove);
}

}  // namespace projects

std::unique_ptr<cli::CommandGroup> cli::make_projects_group() {
  using namespace projects;
  return cli::group<ProjectListArgs, ProjectMembersCommand>();
}
