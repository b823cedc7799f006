// The `org-members` command group as the kit builds it from its subcommand types.
#include "commands/org_members/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_org_members_group() {
  return cli::group<org_members::OrgMemberListArgs>();
}
