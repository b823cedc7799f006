// The shared requests' writers, compiled once.
#include "records/requests.h"

QV_JSON_INSTANTIATE_WRITER(records::SiteTokenRequest);
QV_JSON_INSTANTIATE_WRITER(records::SiteTokenListQuery);
