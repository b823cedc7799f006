// `site-tokens add`: a new token, its secret shown once.
#include "cli/shown_once.h"
#include "commands/site_tokens/commands.h"

namespace site_tokens {
namespace {

constexpr cli::SecretToken kSiteToken{"Site token", "site-tokens", "Failed to create site token"};

}  // namespace

void SiteTokenAddArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--site-id", request.site_id, "SITE_ID", "Site ID (required)", cli::parse_id).required();
}

cli::Outcome SiteTokenAddArgs::run(const cli::Context& ctx) const {
  return cli::add_shown_once<CreatedSiteToken>(ctx, "/v1/site-tokens", request, format.format, kSiteToken);
}

}  // namespace site_tokens
