// The `sites` command group as the kit builds it from its subcommand types.
#include "commands/sites/commands.h"
#include "commands/sites/notify_bucket.h"
#include "commands/sites/policy.h"

std::unique_ptr<cli::CommandGroup> cli::make_sites_group() {
  using namespace sites;
  return cli::group<SiteAddArgs, SiteDeleteArgs, SiteEditArgs, SiteGetArgs, SitePolicyCommand, SiteListArgs,
                    SiteBucketNotificationArgs>();
}
