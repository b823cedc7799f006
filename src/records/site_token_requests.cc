// The writers of the site-token requests, compiled once for both token groups.
#include "records/site_token_requests.h"

QV_JSON_INSTANTIATE_WRITER(records::SiteTokenRequest);
QV_JSON_INSTANTIATE_WRITER(records::SiteTokenListQuery);
