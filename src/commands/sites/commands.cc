// The `sites` commands: list, get, add, edit and delete, and the factory.
#include "commands/sites/commands.h"

#include <vector>

#include "api/client.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/sites/notify_bucket.h"
#include "commands/sites/policy.h"

namespace sites {

// Carries out the site commands, each with a `declare` that binds options to fields and a `run`
// that makes at most one API call. Commands on a single site build their path with `site_endpoint`
// and report errors through `failure_for`, which can name the site; list and add have no ID and
// use the plain `failure`. Records go to standard output, confirmations to standard error.
void SiteDeleteArgs::declare(cli::Declare& d) { d.positional("SITE_ID", site_id, "", cli::parse_id); }

cli::Outcome SiteDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(site_endpoint(site_id));
  if (!r) return cli::failure_for("site", site_id, "Failed to delete site", r.error());
  return cli::confirmation("Site deleted: {}", site_id);
}

void SiteGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("SITE_ID", site_id, "", cli::parse_id);
}

cli::Outcome SiteGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Site>(site_endpoint(site_id));
  if (!r) return cli::failure_for("site", site_id, "Failed to get site", r.error());
  return records::format_record(*r, format.format);
}

void SiteAddArgs::declare(cli::Declare& d) {
  // `parse_non_blank` refuses a blank name but keeps the blanks around a valid one, so " Lab " is
  // sent unchanged.
  d.text("--name", request.name, "NAME", "Name of the site", cli::parse_non_blank).required();
  d.choice("--type", request.type, "TYPE", "Type of site to create", {"self-hosted", "edge"}).required();
  d.u64("--retain-recordings-seconds", request.retain_recordings_seconds, "SECONDS", kRetainRecordingsHelp);
}

cli::Outcome SiteAddArgs::run(const cli::Context& ctx) const {
  // The whole reply must read as a `Site` even though just its ID is shown: a reply without `type`
  // is reported as a failure.
  auto r = ctx.client().post<Site>("/v1/sites", request);
  if (!r) return cli::failure("Failed to create site", r.error());
  // The ID comes from the server, and the confirmation escapes control characters, so a newline in
  // it prints as `\n`.
  return cli::confirmation("Site created: {}", r->id);
}

void SiteEditArgs::declare(cli::Declare& d) {
  d.positional("SITE_ID", site_id, "", cli::parse_id);
  d.text("--name", request.name, "NAME", "New name of the site", cli::parse_non_blank);
  d.u64("--retain-recordings-seconds", request.retain_recordings_seconds, "SECONDS", kRetainRecordingsHelp);
  d.text("--url", request.url, "URL", "URL a self-hosted Primary Site exposes for accessing its data",
         cli::parse_non_blank);
}

cli::Outcome SiteEditArgs::run(const cli::Context& ctx) const {
  // Checked before the call, so an edit without changes sends nothing and exits with code 1.
  if (request.empty()) return cli::nothing_to_update();
  // The reply must be JSON, but nothing in it is shown.
  auto r = ctx.client().patch<json::Any>(site_endpoint(site_id), api::Query{}, request);
  // An empty body ends up here too, since it is not JSON, while `{}` and `[1]` both pass.
  if (!r) return cli::failure_for("site", site_id, "Failed to edit site", r.error());
  return cli::confirmation("Site updated: {}", site_id);
}

void SiteListArgs::declare(cli::Declare& d) { d.format(format); }

cli::Outcome SiteListArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<std::vector<Site>>("/v1/sites");
  if (!r) return cli::failure("Failed to list sites", r.error());
  return records::format_output(*r, format.format);
}

}  // namespace sites

std::unique_ptr<cli::CommandGroup> cli::make_sites_group() {
  using namespace sites;
  // The policy and bucket notification types are not declared in commands.h, which is why their
  // own headers are included above.
  return cli::group<SiteAddArgs, SiteDeleteArgs, SiteEditArgs, SiteGetArgs, SitePolicyCommand, SiteListArgs,
                    SiteBucketNotificationArgs>();
}
