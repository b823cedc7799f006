// `org-members list` and the group's factory.
#include "commands/org_members/commands.h"

#include <limits>

#include "api/client.h"

namespace org_members {

void OrgMemberListArgs::declare(cli::Declare& d) {
  // The options write straight into the query, apart from the offset, which run() has to convert
  // first.
  OrgMemberListQuery& q = query;
  d.format(format);
  d.limit(q.limit);
  // Read as unsigned, so "-1" is refused as a digit, but no further than the query's signed field.
  d.offset(offset, "Number of items to skip before returning the results",
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  d.text("--project-id", q.project_id, "PROJECT_ID", "Filter by project ID; the default project does not apply",
         cli::parse_non_blank);
  d.text("--search", q.search, "SEARCH", "Filter by name or email", cli::parse_non_blank);
  d.text("--role", q.role, "ROLE", "Filter by role: admin or user", cli::parse_non_blank);
  d.text("--status", q.status, "STATUS", "Filter by status: active, invited, pending-approval, or denied-approval",
         cli::parse_non_blank);
  cli::Arg sort_by = d.sort_by(q.sort_by,
                               "Field to sort members by: displayName, email, role, lastSeenAt, createdAt, status, "
                               "or projectCount");
  // The order is refused unless a sort field is given with it.
  d.sort_order(q.sort_order).needs(sort_by);
}

cli::Outcome OrgMemberListArgs::run(const cli::Context& ctx) const {
  // run() is const, so the offset is filled into a copy of the parsed query.
  OrgMemberListQuery q = query;
  // The cast cannot overflow, because the parser stops at 9223372036854775807. An absent offset
  // becomes 0, which the query does not send.
  q.offset = static_cast<std::int64_t>(offset.value_or(0));
  auto r = ctx.client().get<std::vector<OrgMember>>("/v1/org-members", q);
  if (!r) return cli::failure("Failed to list organization members", r.error());
  // The limit is needed beside the rows to tell a full page from a short one: two rows under limit
  // 2 bring the paging hint, two under limit 3 do not.
  return records::format_offset_page(*r, format.format, q.limit);
}

}  // namespace org_members

std::unique_ptr<cli::CommandGroup> cli::make_org_members_group() {
  return cli::group<org_members::OrgMemberListArgs>();
}
