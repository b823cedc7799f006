// `projects members add` and `remove`: up to 50 members at once, and the line that words the change.
#include "commands/projects/members.h"

#include <fmt/core.h>
#include <set>

#include "api/url.h"
#include "cli/kit.h"
#include "cli/message.h"
#include "records/records.h"

namespace projects {

namespace {

// "/v1/projects/{project}/members" with the project as one percent-encoded segment.
std::string members_path(std::string_view project_id) {
  // Encoding keeps an ID with a slash inside its own segment: "a/b c" becomes "a%2Fb%20c" and
  // cannot reach another path.
  return "/v1/projects/" + url::encode_path_segment(project_id) + "/members";
}

}  // namespace

cli::Outcome change_project_members(const api::QuorvaneClient& client, const std::string& project_id,
                                    const std::vector<std::string>& member_ids, MemberChange action) {
  // Counts entries, not distinct IDs, and runs before the request is built, so an oversized change
  // is refused whole and never partly applied.
  if (member_ids.size() > kMaxMemberIds) {
    return cli::failure_line(
        "At most {} member IDs can be changed at once (got {}). Split the IDs into more than one command.",
        kMaxMemberIds, member_ids.size());
  }
  // Filled by position, so it relies on action being declared before member_ids in
  // ProjectMembersRequest.
  const ProjectMembersRequest body{action, member_ids};
  auto reply = client.patch<ProjectMembersResponse>(members_path(project_id), api::Query{}, body);
  // Also reached when the server answered but its reply could not be decoded, so a failure here
  // does not prove that the membership is unchanged.
  if (!reply) {
    return cli::failure(
        action == MemberChange::add ? "Failed to add project members" : "Failed to remove project members",
        reply.error());
  }
  // The first argument, standard output, stays empty; the summary goes to stderr.
  return cli::Outcome::success({}, member_change_summary(action, project_id, member_ids, reply->affected_member_ids));
}

std::string member_change_summary(MemberChange action, std::string_view project_id,
                                  const std::vector<std::string>& requested, const std::vector<std::string>& affected) {
  const bool add = action == MemberChange::add;
  // With nobody affected, the colon goes along with the list, giving "Removed 0 members from
  // project P".
  const std::string listed = affected.empty() ? "" : ": " + cli::terminal_safe_join(affected, ", ");
  const std::size_t distinct = std::set<std::string>(requested.begin(), requested.end()).size();
  // Guards the unsigned subtraction: with 3 distinct IDs and 2 affected it adds " (1 unchanged)",
  // with equal counts nothing.
  const std::string unchanged =
      distinct > affected.size() ? fmt::format(" ({} unchanged)", distinct - affected.size()) : "";
  return cli::message("{} {} {} project {}{}{}", add ? "Added" : "Removed", records::plural(affected.size(), "member"),
                      add ? "to" : "from", project_id, listed, unchanged);
}

}  // namespace projects
