// Organization members as /v1/org-members lists them, and the list's query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "json/record.h"
#include "records/records.h"

namespace org_members {

// Plain strings are required, so a reply without one of them fails the whole list. Optional fields
// accept null or absence.
struct OrgMember {
  std::string id;
  // Carried in JSON output only; the table has no column for it.
  std::optional<std::string> avatar_image_url;
  std::string created_at;
  std::optional<std::string> display_name;
  // Required: an entry without it stops the read with "missing field `email`", and none of the
  // rows are printed.
  std::string email;
  std::optional<std::string> last_seen_at;
  std::string org_id;
  std::string role;
  std::string updated_at;
  std::string status;
  // Absent leaves both the JSON member and the table cell empty of content: the member is omitted,
  // the cell is blank.
  std::optional<std::vector<std::string>> project_ids;

  // The order here is the order of members in JSON output, whatever order the server used, so
  // moving a field changes what users see.
  static constexpr auto json_fields() {
    using M = OrgMember;
    return json::record<M>("OrgMember", json::field("id", &M::id), json::field("avatarImageUrl", &M::avatar_image_url),
                           json::field("createdAt", &M::created_at), json::field("displayName", &M::display_name),
                           json::field("email", &M::email), json::field("lastSeenAt", &M::last_seen_at),
                           json::field("orgId", &M::org_id), json::field("role", &M::role),
                           json::field("updatedAt", &M::updated_at), json::field("status", &M::status),
                           json::field("projectIds", &M::project_ids));
  }
  // Column order is separate from the JSON order, and the titles double as the CSV header.
  static constexpr auto table_columns() {
    using M = OrgMember;
    using records::col;
    // The project list needs a function because it has to become one cell: "p1" and "p2" give
    // p1,p2, which CSV output then puts in quotes.
    return records::columns<M>(
        col("ID", &M::id), col("Email", &M::email), col("Display Name", &M::display_name), col("Role", &M::role),
        col("Status", &M::status), col("Project IDs", [](const M& m) { return project_ids_cell(m.project_ids); }),
        col("Last Seen At", &M::last_seen_at), col("Created At", &M::created_at), col("Updated At", &M::updated_at));
  }
  // The ids joined with "," and no space; empty when absent.
  static std::string project_ids_cell(const std::optional<std::vector<std::string>>& ids);
};

// Only what was given is sent, and limit always; the default project never applies.
struct OrgMemberListQuery {
  // Sent even when the user gives no --limit, in which case the request carries this default.
  std::int64_t limit = cli::kDefaultListLimit;
  // Zero stands for not given and is left out, so "--offset 0" and no offset make the same
  // request.
  std::int64_t offset = 0;
  // For this and the three filters after it, empty means not given. The parser refuses blank
  // values, so a user cannot ask for an empty filter by mistake.
  std::string project_id;
  std::string search;
  std::string role;
  std::string status;
  std::string sort_by;
  std::string sort_order;

  static constexpr auto json_fields() {
    using Q = OrgMemberListQuery;
    // The list order is also the order of the parameters in the URL, which the tests compare as
    // exact text.
    return json::request_record<Q>("OrgMemberListQuery", json::field("limit", &Q::limit),
                                   json::field("offset", &Q::offset), json::field("projectId", &Q::project_id),
                                   json::field("search", &Q::search), json::field("role", &Q::role),
                                   json::field("status", &Q::status), json::field("sortBy", &Q::sort_by),
                                   json::field("sortOrder", &Q::sort_order));
  }
};

}  // namespace org_members

QV_RECORD_EXTERN(org_members::OrgMember);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(std::vector<org_members::OrgMember>);
// A writer alone is enough, since the query is sent and not read back.
QV_JSON_EXTERN_WRITER(org_members::OrgMemberListQuery);
