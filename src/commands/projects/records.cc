// The project records' codecs and table, compiled once, with the membership exchanges.
#include "commands/projects/records.h"

QV_RECORD_INSTANTIATE(projects::Project);

QV_JSON_INSTANTIATE(std::vector<projects::Project>);
QV_JSON_INSTANTIATE(projects::ProjectMembersResponse);
QV_JSON_INSTANTIATE_WRITER(projects::ProjectMembersRequest);
