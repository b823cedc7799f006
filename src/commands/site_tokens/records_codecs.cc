// The JSON codecs of the group's requests, queries and replies, compiled here once.
#include "commands/site_tokens/records.h"

QV_JSON_INSTANTIATE(std::vector<site_tokens::SiteToken>);
QV_JSON_INSTANTIATE_WRITER(site_tokens::SiteTokenListQuery);
QV_JSON_INSTANTIATE_WRITER(site_tokens::SiteTokenRequest);
