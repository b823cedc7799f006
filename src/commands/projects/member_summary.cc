// The line that words a membership change.
#include <set>

#include <fmt/core.h>

#include "cli/message.h"
#include "commands/projects/members.h"
#include "records/records.h"

namespace projects {

std::string member_change_summary(MemberChange action, std::string_view project_id,
                                  const std::vector<std::string>& requested, const std::vector<std::string>& affected) {
  // Picks both the verb and its preposition: "Added ... to" or "Removed ... from".
  const bool add = action == MemberChange::add;
  const std::string listed = affected.empty() ? "" : ": " + cli::terminal_safe_join(affected, ", ");
  // The set drops repeated IDs, so asking for x twice with nothing affected reads as 1 unchanged,
  // not 2.
  const std::size_t distinct = std::set<std::string>(requested.begin(), requested.end()).size();
  // Comparing before subtracting matters because both counts are unsigned: a reply naming more
  // members than were requested would otherwise wrap to a huge number.
  const std::string unchanged =
      distinct > affected.size() ? fmt::format(" ({} unchanged)", distinct - affected.size()) : "";
  return cli::message("{} {} {} project {}{}{}", add ? "Added" : "Removed", records::plural(affected.size(), "member"),
                      add ? "to" : "from", project_id, listed, unchanged);
}

}  // namespace projects
