// The `datasets versions restore` command: restoring a committed version.
#include <fmt/core.h>

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/commands.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "records/empty_request.h"

namespace datasets {

namespace {

using namespace versions;

// Carries --force in the query string; when false the parameter is left out altogether.
struct RestoreQuery {
  bool force = false;
  static constexpr auto json_fields() {
    return json::record<RestoreQuery>("RestoreQuery", json::field("force", &RestoreQuery::force, json::omit_false));
  }
};

}  // namespace

void DatasetVersionRestoreArgs::declare(cli::Declare& d) {
  declare_version(d, dataset_id, version);
  d.flag("--force", force, "FORCE", "Discard the dataset's pending changes before restoring");
}

// Posts the restore, then tries the not-found lines, the pending-changes advice and the general
// failure line, in that order.
cli::Outcome DatasetVersionRestoreArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  // The force option belongs to the query, so the body is an empty request.
  auto r = ctx.client().post_with_query<RestoreResponse>(version_path(dataset_id, v) + "/restore", RestoreQuery{force},
                                                         records::EmptyRequest{});
  if (!r) {
    if (auto line = committed_not_found_line(r.error(), dataset_id, v)) return *line;
    // Without --force a conflict is explained as pending changes. With it, that advice would be
    // useless, so the error goes to the general line instead.
    if (cli::is_conflict(r.error()) && !force) {
      return cli::failure_line("Dataset {} has pending changes. Commit them first, or pass --force to discard them.",
                               dataset_id);
    }
    return cli::failure(fmt::format("Failed to restore version {}", v), r.error());
  }
  // The reply's counts decide which lines the summary has.
  return cli::Outcome::success({}, restore_summary(*r, dataset_id, v));
}

}  // namespace datasets
