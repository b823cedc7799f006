// `sites ingest-path-policy set`: a policy file read, checked and saved.
#include <fmt/core.h>

#include "api/client.h"
#include "cli/files.h"
#include "cli/message.h"
#include "commands/sites/policy.h"

namespace sites {
namespace {

// A policy is a few rules; anything near this is not one.
constexpr std::size_t kMaxPolicyBytes = 16 << 20;

}  // namespace

void SitePolicySetArgs::declare(cli::Declare& d) {
  d.positional("SITE_ID", site_id, "", cli::parse_id);
  d.file_positional("FILE", file,
                    "JSON file with the policy's schemaVersion and rules, or the output of `ingest-path-policy get`");
  d.u64("--previous-revision", previous_revision, "REVISION",
        "Revision the policy was edited from (default: the revision in a saved `get` output); the save fails if "
        "another revision has replaced it (0 when the site has no saved policy)");
}

cli::Outcome SitePolicySetArgs::run(const cli::Context& ctx) const {
  // The file is read and checked before anything is sent. It may be a pipe whose wait takes over
  // Ctrl-C: the request then answers to it too.
  const api::CancellationToken token = ctx.ctrl_c_token();
  auto document = cli::read_json_file(ctx, file, kMaxPolicyBytes);
  if (!document) {
    const cli::FileReadError& e = document.error();
    if (e.kind != cli::FileReadError::Kind::json) return cli::read_failure(file, e);
    return cli::refusal(fmt::format("Invalid policy JSON: {}", e.message));
  }
  auto body = policy_request(std::move(document).value(), previous_revision);
  if (!body) return cli::refusal(body.error());
  auto r = ctx.client().post_with_cancellation<PolicyRevision>(policy_endpoint(site_id), *body, token);
  if (!r && r.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
  if (!r) return cli::failure_for("site", site_id, "Failed to save ingest path policy", r.error());
  return cli::confirmation("Ingest path policy for site {} is at revision {}", site_id, r->revision);
}

}  // namespace sites
