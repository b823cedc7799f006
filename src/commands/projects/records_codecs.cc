// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/projects/records.h"

QV_JSON_INSTANTIATE(std::vector<projects::Project>);
QV_JSON_INSTANTIATE(projects::ProjectMembersResponse);
QV_JSON_INSTANTIATE_WRITER(projects::ProjectMembersRequest);
