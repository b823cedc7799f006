// The records' codecs and table, compiled once, and the member's project list as a cell.
#include "commands/org_members/records.h"

namespace org_members {

std::string OrgMember::project_ids_cell(const std::optional<std::vector<std::string>>& ids) {
  std::string out;
  if (!ids) return out;
  for (std::size_t i = 0; i < ids->size(); ++i) {
    if (i > 0) out += ',';
    out += (*ids)[i];
  }
  return out;
}

}  // namespace org_members

QV_RECORD_INSTANTIATE(org_members::OrgMember);

QV_JSON_INSTANTIATE(std::vector<org_members::OrgMember>);
QV_JSON_INSTANTIATE_WRITER(org_members::OrgMemberListQuery);
