// The site-token records' codecs and tables, compiled once, and the path of one token.
#include "commands/site_tokens/records.h"

#include "api/url.h"

namespace site_tokens {

std::string site_token_endpoint(std::string_view id) { return "/v1/site-tokens/" + url::encode_path_segment(id); }

}  // namespace site_tokens

QV_RECORD_INSTANTIATE(site_tokens::SiteToken);
QV_RECORD_INSTANTIATE(site_tokens::CreatedSiteToken);

QV_JSON_INSTANTIATE(std::vector<site_tokens::SiteToken>);
