// The `org-members` group: list, with filters sent only when given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "cli/kit.h"
#include "commands/org_members/records.h"

namespace org_members {

struct OrgMemberListArgs {
  static constexpr cli::CommandInfo command{
      "list", "List organization members",
      "List the members of your organization. Requires an API key with the orgMembers.list capability "
      "that is not limited to specific projects."};
  cli::FormatArgs format;
  OrgMemberListQuery query;
  // Unsigned on the command line; the query carries it signed, so the parser caps it there.
  std::optional<std::uint64_t> offset;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace org_members

namespace cli {
std::unique_ptr<CommandGroup> make_org_members_group();
}
