// The JSON codecs of the group's records, requests, queries and replies, compiled here once.
#include "commands/org_members/records.h"

QV_JSON_INSTANTIATE(org_members::OrgMember);
QV_JSON_INSTANTIATE(std::vector<org_members::OrgMember>);
QV_JSON_INSTANTIATE_WRITER(org_members::OrgMemberListQuery);
