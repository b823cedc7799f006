// `sites edit`: a site's name, retention or URL changed.
#include "api/client.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/sites/commands.h"

namespace sites {

void SiteEditArgs::declare(cli::Declare& d) {
  d.positional("SITE_ID", site_id, "", cli::parse_id);
  d.text("--name", request.name, "NAME", "New name of the site", cli::parse_non_blank);
  d.u64("--retain-recordings-seconds", request.retain_recordings_seconds, "SECONDS", kRetainRecordingsHelp);
  d.text("--url", request.url, "URL", "URL a self-hosted Primary Site exposes for accessing its data",
         cli::parse_non_blank);
}

cli::Outcome SiteEditArgs::run(const cli::Context& ctx) const {
  if (request.empty()) return cli::nothing_to_update();
  // The reply must be JSON, but nothing in it is shown.
  auto r = ctx.client().patch<json::Any>(site_endpoint(site_id), api::Query{}, request);
  if (!r) return cli::failure_for("site", site_id, "Failed to edit site", r.error());
  return cli::confirmation("Site updated: {}", site_id);
}

}  // namespace sites
