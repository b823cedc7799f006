// The `site-notification-tokens` commands: add (the new secret shown once), list and delete, and the factory.
#include "commands/site_notification_tokens/commands.h"

#include <vector>

#include "api/client.h"
#include "cli/message.h"
#include "cli/shown_once.h"

namespace site_notification_tokens {
namespace {

// List and add share this path; delete appends the encoded id through notification_token_endpoint
// instead.
constexpr std::string_view kCollection = "/v1/site-inbox-notification-tokens";

constexpr cli::SecretToken kNotificationToken{"Site notification token", "site-notification-tokens",
                                              "Failed to create site notification token"};

}  // namespace

// No parser is passed for the id, so blanks stay: " n 1 " is kept as typed, unlike a --site-id
// value.
void SiteNotificationTokenDeleteArgs::declare(cli::Declare& d) { d.positional("TOKEN_ID", token_id, ""); }

cli::Outcome SiteNotificationTokenDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(notification_token_endpoint(token_id));
  // token_id is passed along so that a not-found reply can name the id as typed, "a/b" rather than
  // the encoded "a%2Fb" of the path.
  if (!r) {
    // The platform names these tokens by their resource, not by the command's words.
    return cli::failure_for(cli::Resource{"inbox notification token", "site notification token"}, token_id,
                            "Failed to delete site notification token", r.error());
  }
  // The first argument is empty, so stdout stays empty and the confirmation goes to stderr.
  return cli::Outcome::success({}, "Site notification token deleted\n");
}

void SiteNotificationTokenListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--site-id", query.site_id, "SITE_ID", "Only tokens for this site ID", cli::parse_id);
}

// The query decides the URL: site_id "s1" gives ?siteId=s1, and an empty one adds nothing.
cli::Outcome SiteNotificationTokenListArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<std::vector<SiteNotificationToken>>(kCollection, query);
  // Has to return before *r is read below, since a failed call holds an error and no list.
  if (!r) return cli::failure("Failed to list site notification tokens", r.error());
  return records::format_output(*r, format.format);
}

void SiteNotificationTokenAddArgs::declare(cli::Declare& d) {
  d.format(format);
  // A missing option is refused while parsing, so no request is sent without a site.
  d.text("--site-id", request.site_id, "SITE_ID", "Primary Site ID (required)", cli::parse_id).required();
}

cli::Outcome SiteNotificationTokenAddArgs::run(const cli::Context& ctx) const {
  return cli::add_shown_once<CreatedSiteNotificationToken>(ctx, kCollection, request, format.format,
                                                           kNotificationToken);
}

}  // namespace site_notification_tokens

std::unique_ptr<cli::CommandGroup> cli::make_site_notification_tokens_group() {
  using namespace site_notification_tokens;
  // The subcommands are given as types, so a new one becomes reachable once it is added to this
  // list.
  return cli::group<SiteNotificationTokenAddArgs, SiteNotificationTokenDeleteArgs, SiteNotificationTokenListArgs>();
}
