// Projects as /v1/projects lists them, and the bodies of a project membership change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "records/records.h"

namespace projects {

// One project as listed. The optional members keep "not reported" apart from a real 0 or false,
// which the output must still print.
struct Project {
  std::string id;
  std::string name;  // absent reads as empty; null is refused
  std::optional<std::int64_t> org_member_count;
  std::optional<std::string> last_seen_at;  // shown as the server wrote it
  std::optional<bool> is_invite_only;

  static constexpr auto json_fields() {
    using P = Project;
    // For name, defaulted accepts a missing key and omit_empty leaves an empty name out of JSON
    // output. The optional fields need no flag to be absent or null.
    return json::record<P>(
        "Project", json::field("id", &P::id), json::field("name", &P::name, json::defaulted | json::omit_empty),
        json::field("orgMemberCount", &P::org_member_count), json::field("lastSeenAt", &P::last_seen_at),
        json::field("isInviteOnly", &P::is_invite_only));
  }
  static constexpr auto table_columns() {
    using P = Project;
    using records::col;
    // Column order is also CSV order. The count and invite-only cells use lambdas because their
    // values are not text; a missing count gives an empty cell, while 0 prints as "0".
    return records::columns<P>(
        col("ID", &P::id), col("Name", &P::name),
        col("Member Count",
            [](const P& p) { return p.org_member_count ? std::to_string(*p.org_member_count) : std::string(); }),
        col("Last Recording Uploaded At", &P::last_seen_at),
        col("Invite Only", [](const P& p) { return records::bool_cell(p.is_invite_only); }));
  }
};

enum class MemberChange { add, remove };

// The parameter is unnamed because only its type matters, to select this table. A new MemberChange
// value needs its wire name here.
constexpr auto json_enum_values(MemberChange) {
  return std::array{json::EnumValue{MemberChange::add, "add"}, json::EnumValue{MemberChange::remove, "remove"}};
}

// Body of the PATCH. Member order matters, since change_project_members initializes it by
// position.
struct ProjectMembersRequest {
  MemberChange action = MemberChange::add;
  std::vector<std::string> member_ids;  // as given, repeats included

  static constexpr auto json_fields() {
    using R = ProjectMembersRequest;
    return json::record<R>("ProjectMembersRequest", json::field("action", &R::action),
                           json::field("memberIds", &R::member_ids));
  }
};

// Lists the members the server really changed, which may be fewer than were requested. The field
// has no default, so a reply without it is a decoding error and not an empty change.
struct ProjectMembersResponse {
  std::vector<std::string> affected_member_ids;

  static constexpr auto json_fields() {
    return json::record<ProjectMembersResponse>(
        "ProjectMembersResponse", json::field("affectedMemberIds", &ProjectMembersResponse::affected_member_ids));
  }
};

}  // namespace projects

QV_RECORD_EXTERN(projects::Project);

// The codecs of the group's exchanges, compiled once in records.cc.
QV_JSON_EXTERN(std::vector<projects::Project>);
QV_JSON_EXTERN(projects::ProjectMembersResponse);
// The request is only ever written, so it needs no reader; the response above is declared with the
// full codec.
QV_JSON_EXTERN_WRITER(projects::ProjectMembersRequest);
