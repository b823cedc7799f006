// The JSON codecs of the group's records, requests, queries and replies, compiled here once.
#include "commands/site_tokens/records.h"

QV_JSON_INSTANTIATE(site_tokens::SiteToken);
QV_JSON_INSTANTIATE(site_tokens::CreatedSiteToken);
QV_JSON_INSTANTIATE(std::vector<site_tokens::SiteToken>);
QV_JSON_INSTANTIATE_WRITER(site_tokens::SiteTokenListQuery);
QV_JSON_INSTANTIATE_WRITER(site_tokens::SiteTokenRequest);
