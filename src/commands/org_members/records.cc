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

// The table; the JSON codec is compiled in records_codecs.cc.
QV_RECORD_INSTANTIATE_PRINTER(org_members::OrgMember);
