#include "commands/site_tokens/commands.h"

#include <vector>

#include <fmt/core.h>

#include "api/client.h"
#include "output.h"

namespace site_tokens {
namespace {

constexpr std::string_view kCollection = "/v1/site-tokens";

}  // namespace

void SiteTokenAddArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--site-id", request.site_id, "SITE_ID", "Site ID (required)", cli::parse_id).required();
}

cli::Outcome SiteTokenAddArgs::run(const cli::Context& ctx) const {
  auto created = ctx.client().post<CreatedSiteToken>(kCollection, request);
  if (!created) return cli::failure("Failed to create site token", created.error());
  if (created->token.empty()) {
    // The token exists on the platform without a secret anyone has seen: say how to remove it.
    const std::string id = output::escape_terminal_text(created->site_token.id);
    return cli::Outcome::failure(
        fmt::format("Site token {0} was created, but the response did not include its value. Delete it with "
                    "`quorvane site-tokens delete {0}` and try again.\n",
                    id));
  }
  cli::Outcome shown = records::format_record(*created, format.format);
  if (shown.exit_code == 0) shown.stderr_text = "Site token created. Save the token now; it is not shown again.\n";
  return shown;
}

void SiteTokenDeleteArgs::declare(cli::Declare& d) { d.positional("SITE_TOKEN_ID", site_token_id, ""); }

cli::Outcome SiteTokenDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(site_token_endpoint(site_token_id));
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

}  // namespace site_tokens

std::unique_ptr<cli::CommandGroup> cli::make_site_tokens_group() {
  using namespace site_tokens;
  return cli::group<SiteTokenAddArgs, SiteTokenDeleteArgs, SiteTokenListArgs>();
}
