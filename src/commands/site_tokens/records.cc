#include "commands/site_tokens/records.h"

#include "api/url.h"

namespace site_tokens {

std::string site_token_endpoint(std::string_view id) { return "/v1/site-tokens/" + url::encode_path_segment(id); }

}  // namespace site_tokens

// The tables; the JSON codecs are compiled in records_codecs.cc.
template struct records::Printer<site_tokens::SiteToken>;
template struct records::Printer<site_tokens::CreatedSiteToken>;
