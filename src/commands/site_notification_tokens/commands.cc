#include "commands/site_notification_tokens/commands.h"

#include <vector>


#include "api/client.h"
#include "cli/message.h"

namespace site_notification_tokens {
namespace {

constexpr std::string_view kCollection = "/v1/site-inbox-notification-tokens";

}  // namespace

void SiteNotificationTokenAddArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--site-id", request.site_id, "SITE_ID", "Primary Site ID (required)", cli::parse_id).required();
}

cli::Outcome SiteNotificationTokenAddArgs::run(const cli::Context& ctx) const {
  auto created = ctx.client().post<CreatedSiteNotificationToken>(kCollection, request);
  if (!created) return cli::failure("Failed to create site notification token", created.error());
  if (created->token.empty()) {
    return cli::secret_missing("Site notification token", "site-notification-tokens", created->notification_token.id);
  }
  cli::Outcome shown = records::format_record(*created, format.format);
  cli::note_secret_shown_once(shown, "Site notification token", "site-notification-tokens",
                              created->notification_token.id);
  return shown;
}

void SiteNotificationTokenDeleteArgs::declare(cli::Declare& d) { d.positional("TOKEN_ID", token_id, ""); }

cli::Outcome SiteNotificationTokenDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(notification_token_endpoint(token_id));
  if (!r) {
    // The platform names these tokens by their resource, not by the command's words.
    if (r.error().is_not_found_for("inbox notification token")) {
      return cli::failure_line("Site notification token not found: {}", token_id);
    }
    return cli::failure("Failed to delete site notification token", r.error());
  }
  return cli::Outcome::success({}, "Site notification token deleted\n");
}

void SiteNotificationTokenListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--site-id", query.site_id, "SITE_ID", "Only tokens for this site ID", cli::parse_id);
}

cli::Outcome SiteNotificationTokenListArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<std::vector<SiteNotificationToken>>(kCollection, query);
  if (!r) return cli::failure("Failed to list site notification tokens", r.error());
  return records::format_output(*r, format.format);
}

}  // namespace site_notification_tokens

std::unique_ptr<cli::CommandGroup> cli::make_site_notification_tokens_group() {
  using namespace site_notification_tokens;
  return cli::group<SiteNotificationTokenAddArgs, SiteNotificationTokenDeleteArgs, SiteNotificationTokenListArgs>();
}
