#include "commands/projects/members.h"

#include "api/url.h"
#include "cli/kit.h"
#include "cli/message.h"

namespace projects {

namespace {

// "/v1/projects/{project}/members" with the project as one percent-encoded segment.
std::string members_path(std::string_view project_id) {
  return "/v1/projects/" + url::encode_path_segment(project_id) + "/members";
}

}  // namespace

cli::Outcome change_project_members(const api::QuorvaneClient& client, const std::string& project_id,
                                    const std::vector<std::string>& member_ids, MemberChange action) {
  if (member_ids.size() > kMaxMemberIds) {
    return cli::failure_line(
        "At most {} member IDs can be changed at once (got {}). Split the IDs into more than one command.",
        kMaxMemberIds, member_ids.size());
  }
  const ProjectMembersRequest body{action, member_ids};
  auto reply = client.patch<ProjectMembersResponse>(members_path(project_id), api::Query{}, body);
  if (!reply) {
    return cli::failure(
        action == MemberChange::add ? "Failed to add project members" : "Failed to remove project members",
        reply.error());
  }
  return cli::Outcome::success({}, member_change_summary(action, project_id, member_ids, reply->affected_member_ids));
}

}  // namespace projects
