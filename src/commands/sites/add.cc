// `sites add`: a Primary Site or an Edge Site created.
#include "api/client.h"
#include "cli/message.h"
#include "commands/sites/commands.h"

namespace sites {

// Creates a site from the command line: the options fill `request`, which is posted as JSON, and
// the ID in the reply is confirmed to the user. Name and type are required, whereas an omitted
// retention is left out of the body.
void SiteAddArgs::declare(cli::Declare& d) {
  d.text("--name", request.name, "NAME", "Name of the site", cli::parse_non_blank).required();
  d.choice("--type", request.type, "TYPE", "Type of site to create", {"self-hosted", "edge"}).required();
  d.u64("--retain-recordings-seconds", request.retain_recordings_seconds, "SECONDS", kRetainRecordingsHelp);
}

cli::Outcome SiteAddArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().post<Site>("/v1/sites", request);
  if (!r) return cli::failure("Failed to create site", r.error());
  return cli::confirmation("Site created: {}", r->id);
}

}  // namespace sites
