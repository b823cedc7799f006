// The `site-tokens` commands: add (the new secret shown once), list and delete, and the factory.
#include "commands/site_tokens/commands.h"

#include <vector>

#include "api/client.h"
#include "cli/shown_once.h"

namespace site_tokens {
namespace {

// Builds the `site-tokens` subcommands: each `declare` binds options to the fields of its args
// struct, and the matching `run` reads those fields, makes one API call and turns the result into
// an outcome. Listing and adding share this collection path, while deletion takes its path from
// `site_token_endpoint`. The factory at the end joins the three types into one group.
constexpr std::string_view kCollection = "/v1/site-tokens";

constexpr cli::SecretToken kSiteToken{"Site token", "site-tokens", "Failed to create site token"};

}  // namespace

// No parser is given, so the ID stays as typed: " t1" is requested as `%20t1`, not trimmed.
void SiteTokenDeleteArgs::declare(cli::Declare& d) { d.positional("SITE_TOKEN_ID", site_token_id, ""); }

cli::Outcome SiteTokenDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(site_token_endpoint(site_token_id));
  // `failure_for` gets the noun and the ID so that a missing token reads "Site token not found:
  // a/b"; other errors keep the "Failed to delete" prefix.
  if (!r) return cli::failure_for("site token", site_token_id, "Failed to delete site token", r.error());
  return cli::Outcome::success({}, "Site token deleted\n");
}

void SiteTokenListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--site-id", query.site_id, "SITE_ID", "Only tokens for this site ID", cli::parse_id);
}

cli::Outcome SiteTokenListArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<std::vector<SiteToken>>(kCollection, query);
  if (!r) return cli::failure("Failed to list site tokens", r.error());
  return records::format_output(*r, format.format);
}

void SiteTokenAddArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--site-id", request.site_id, "SITE_ID", "Site ID (required)", cli::parse_id).required();
}

cli::Outcome SiteTokenAddArgs::run(const cli::Context& ctx) const {
  return cli::add_shown_once<CreatedSiteToken>(ctx, kCollection, request, format.format, kSiteToken);
}

}  // namespace site_tokens

std::unique_ptr<cli::CommandGroup> cli::make_site_tokens_group() {
  using namespace site_tokens;
  return cli::group<SiteTokenAddArgs, SiteTokenDeleteArgs, SiteTokenListArgs>();
}
