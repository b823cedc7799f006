// A site's ingest path policy: print the latest revision, and save a policy from a file that holds
// either the policy itself or a saved `get` output, with the revision it was edited from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "cli/kit.h"
#include "commands/sites/records.h"
#include "json/value.h"

namespace sites {

struct SitePolicyGetArgs {
  static constexpr cli::CommandInfo command{
      "get", "Print a site's latest ingest path policy revision as JSON",
      "Print a site's latest ingest path policy revision as JSON. A saved policy with an empty rules list "
      "ignores every path; a site with no saved policy prints nothing on stdout."};
  std::string site_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SitePolicySetArgs {
  static constexpr cli::CommandInfo command{
      "set", "Save a site's ingest path policy from a JSON file",
      "Save a site's ingest path policy from a JSON file holding schemaVersion and a rules array; the first "
      "matching rule wins, and an empty rules list ignores every path. A new revision is recorded only when the "
      "policy changes. Only Bring Your Own Storage sites accept a policy."};
  std::string site_id;
  std::string file;
  std::optional<std::uint64_t> previous_revision;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SitePolicyCommand {
  static constexpr cli::CommandInfo command{"ingest-path-policy", "Get or save a site's ingest path policy"};
  using subcommands = cli::subcommands<SitePolicyGetArgs, SitePolicySetArgs>;
};

// The body to save from a policy file's JSON value: the bare policy, or the `policy` object of a
// saved `get` output with its `revision` as the default previous revision. The error is the line
// to show.
qv::Result<json::Any, std::string> policy_request(json::Any document, std::optional<std::uint64_t> previous_revision);

// The revision as one compact JSON line (revision, createdAt, policy), itself a valid policy file.
cli::Outcome json_outcome(const PolicyRevision& revision);

}  // namespace sites
