// The `site-notification-tokens` command group as the kit builds it from its subcommand types.
#include "commands/site_notification_tokens/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_site_notification_tokens_group() {
  using namespace site_notification_tokens;
  return cli::group<SiteNotificationTokenAddArgs, SiteNotificationTokenDeleteArgs, SiteNotificationTokenListArgs>();
}
