// `sites list`: the organization's sites.
#include <vector>

#include "api/client.h"
#include "commands/sites/commands.h"

namespace sites {

// The format option is bound here and first read in run.
void SiteListArgs::declare(cli::Declare& d) { d.format(format); }

cli::Outcome SiteListArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<std::vector<Site>>("/v1/sites");
  // Returning here keeps the dereference of r below to a decoded list.
  if (!r) return cli::failure("Failed to list sites", r.error());
  return records::format_output(*r, format.format);
}

}  // namespace sites
