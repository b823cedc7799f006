// The shared requests' writers, compiled once.
#include "records/requests.h"

void json::Codec<records::EmptyRequest>::write(Writer& w, const records::EmptyRequest&) {
  w.begin_object();
  w.end_object();
}

QV_JSON_INSTANTIATE_WRITER(records::SiteTokenRequest);
QV_JSON_INSTANTIATE_WRITER(records::SiteTokenListQuery);
