// `site-notification-tokens add`: a new token, its secret shown once.
#include "cli/shown_once.h"
#include "commands/site_notification_tokens/commands.h"

namespace site_notification_tokens {
namespace {

// The noun, the group name and the failure text that run hands to add_shown_once.
constexpr cli::SecretToken kNotificationToken{"Site notification token", "site-notification-tokens",
                                              "Failed to create site notification token"};

}  // namespace

// --site-id goes through cli::parse_id straight into request, so run can send request as the body
// without building it again.
void SiteNotificationTokenAddArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--site-id", request.site_id, "SITE_ID", "Primary Site ID (required)", cli::parse_id).required();
}

// The reply is read as CreatedSiteNotificationToken, which holds the secret beside the token's own
// keys.
cli::Outcome SiteNotificationTokenAddArgs::run(const cli::Context& ctx) const {
  return cli::add_shown_once<CreatedSiteNotificationToken>(ctx, "/v1/site-inbox-notification-tokens", request,
                                                           format.format, kNotificationToken);
}

}  // namespace site_notification_tokens
