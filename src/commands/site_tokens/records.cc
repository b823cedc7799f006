#include "commands/site_tokens/records.h"

#include "api/url.h"

namespace site_tokens {

std::string site_token_endpoint(std::string_view id) { return "/v1/site-tokens/" + url::encode_path_segment(id); }

}  // namespace site_tokens

// The tables; the JSON codecs are compiled in records_codecs.cc.
QV_RECORD_INSTANTIATE_PRINTER(site_tokens::SiteToken);
QV_RECORD_INSTANTIATE_PRINTER(site_tokens::CreatedSiteToken);
