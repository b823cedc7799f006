// The `site-notification-tokens` group: add (showing the new secret once), delete and list.
#pragma once

#include <memory>
#include <string>

#include "cli/group.h"
#include "cli/kit.h"
#include "commands/site_notification_tokens/records.h"

namespace site_notification_tokens {

// declare binds the options to the members and run reads them afterwards, so the object must
// outlive parsing and run works on filled members.
struct SiteNotificationTokenAddArgs {
  static constexpr cli::CommandInfo command{"add",
                                            "Create a bucket notification token for a Primary Site and print it once"};
  cli::FormatArgs format;
  // Filled by --site-id and posted unchanged as the JSON body.
  SiteNotificationTokenRequest request;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// Has no format option, because a successful delete prints a confirmation and no record.
struct SiteNotificationTokenDeleteArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete a site notification token"};
  std::string token_id;  // as typed
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SiteNotificationTokenListArgs {
  static constexpr cli::CommandInfo command{"list", "List site notification tokens"};
  cli::FormatArgs format;
  // An empty site_id means no filter and is left out of the URL.
  SiteNotificationTokenListQuery query;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace site_notification_tokens

namespace cli {
std::unique_ptr<CommandGroup> make_site_notification_tokens_group();
}  // namespace cli
