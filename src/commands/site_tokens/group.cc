// The `site-tokens` command group as the kit builds it from its subcommand types.
#include "commands/site_tokens/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_site_tokens_group() {
  using namespace site_tokens;
  return cli::group<SiteTokenAddArgs, SiteTokenDeleteArgs, SiteTokenListArgs>();
}
