// The `datasets versions` commands that copy a committed version: clone and restore.
#include <fmt/core.h>

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/commands.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "records/empty_request.h"

namespace datasets {

namespace {

using api::ApiError;
using namespace versions;

// The not-found lines of clone and restore, which need a committed version; none for other errors.
std::optional<cli::Outcome> committed_not_found_line(const ApiError& e, const std::string& id, std::int64_t version) {
  // A bare not-found does not say what is missing, so the line names both possibilities. It is
  // tested first and so wins over the two specific cases below.
  if (e.is_bare_not_found()) {
    return cli::failure_line("Dataset {} not found, or it has no committed version {}", id, version);
  }
  if (e.is_not_found_for("version")) {
    return cli::failure_line("Committed version {} of dataset {} not found", version, id);
  }
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  // No value tells the caller that the error is of another kind, so it goes on to its conflict
  // test and general failure line.
  return std::nullopt;
}

// Query string of the restore request. A false force is omitted, so a plain restore sends no force
// parameter.
struct RestoreQuery {
  bool force = false;
  static constexpr auto json_fields() {
    return json::record<RestoreQuery>("RestoreQuery", json::field("force", &RestoreQuery::force, json::omit_false));
  }
};

// Body of the clone request, with the same omission rule for include_history as RestoreQuery has
// for force.
struct CloneRequest {
  std::string name;
  std::optional<std::string> description;
  bool include_history = false;
  static constexpr auto json_fields() {
    using R = CloneRequest;
    return json::record<R>("CloneRequest", json::field("name", &R::name), json::field("description", &R::description),
                           json::field("includeHistory", &R::include_history, json::omit_false));
  }
};

}  // namespace

void DatasetVersionCloneArgs::declare(cli::Declare& d) {
  declare_version(d, dataset_id, version);
  d.text("--description", description, "DESCRIPTION", "Optional display description of the new dataset");
  d.flag("--include-history", include_history, "INCLUDE_HISTORY",
         "Copy the versions up to and including the cloned version");
  d.text("--name", name, "NAME", "Display name of the new dataset, unique within the project").required();
}

// Validates the name locally, sends the clone request and reports the new dataset's id together
// with its source.
cli::Outcome DatasetVersionCloneArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  const std::string& display = *name;
  if (cli::is_blank(display)) return cli::empty_refusal("--name");
  // The name is sent exactly as typed, since is_blank only tests it, while the description first
  // passes through non_empty.
  CloneRequest body{display, cli::non_empty(description), include_history};
  auto r = ctx.client().post<ClonedDataset>(version_path(dataset_id, v) + "/clone", body);
  if (!r) {
    // The not-found lines are tried before the conflict test, and the general failure line is left
    // for whatever neither one matches.
    if (auto line = committed_not_found_line(r.error(), dataset_id, v)) return *line;
    if (cli::is_conflict(r.error())) {
      return cli::failure_line("A dataset named {} already exists in this project", cli::quoted_form(display));
    }
    return cli::failure(fmt::format("Failed to clone version {}", v), r.error());
  }
  return cli::Outcome::success({}, cli::message("Dataset created: {}", r->id) +
                                       cli::message("Cloned from version {} of dataset {}", v, dataset_id));
}

void DatasetVersionRestoreArgs::declare(cli::Declare& d) {
  declare_version(d, dataset_id, version);
  d.flag("--force", force, "FORCE", "Discard the dataset's pending changes before restoring");
}

// Restores by a post whose only option travels in the query string; the body is an empty request.
cli::Outcome DatasetVersionRestoreArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  auto r = ctx.client().post_with_query<RestoreResponse>(version_path(dataset_id, v) + "/restore", RestoreQuery{force},
                                                         records::EmptyRequest{});
  if (!r) {
    if (auto line = committed_not_found_line(r.error(), dataset_id, v)) return *line;
    // The advice to pass --force makes sense only if it was not passed. A conflict on a forced
    // restore therefore falls through to the general failure line, which carries the error itself.
    if (cli::is_conflict(r.error()) && !force) {
      return cli::failure_line("Dataset {} has pending changes. Commit them first, or pass --force to discard them.",
                               dataset_id);
    }
    return cli::failure(fmt::format("Failed to restore version {}", v), r.error());
  }
  // The summary is built from the counts in the reply, so it also tells what was discarded from
  // the draft.
  return cli::Outcome::success({}, restore_summary(*r, dataset_id, v));
}

}  // namespace datasets
