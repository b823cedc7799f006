// `sites ingest-path-policy get`: the latest revision as one JSON line.
#include "api/client.h"
#include "cli/message.h"
#include "commands/sites/policy.h"
#include "output.h"

namespace sites {

// The GET reply is decoded into a PolicyRevision and written out again, so stdout holds only the
// record's own fields. A site without a saved policy still succeeds: the notice goes to stderr.
cli::Outcome json_outcome(const PolicyRevision& revision) {
  std::string out;
  auto written = output::render_json(out, revision);
  if (!written) return cli::failure_line("failed to render output: {}", written.error());
  return cli::Outcome::success(std::move(out));
}

void SitePolicyGetArgs::declare(cli::Declare& d) { d.positional("SITE_ID", site_id, "", cli::parse_id); }

cli::Outcome SitePolicyGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get_optional<PolicyRevision>(policy_endpoint(site_id));
  if (!r) return cli::failure_for("site", site_id, "Failed to get ingest path policy", r.error());
  // `!r` above is a failed request; `!*r` is a reply without a revision, such as a 204.
  if (!*r) return cli::confirmation("Site {} has no saved ingest path policy", site_id);
  return json_outcome(**r);
}

}  // namespace sites
