#include "commands/sites/commands.h"

#include <vector>

#include "api/client.h"
#include "cli/message.h"

namespace sites {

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

}  // namespace sites
