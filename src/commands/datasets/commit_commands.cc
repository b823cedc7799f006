// The `datasets commit` and `datasets discard` commands: a draft's pending changes kept or dropped.
#include "commands/datasets/commands.h"

#include "cli/message.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "records/empty_request.h"

namespace datasets {

namespace {

// Each command sends one POST for the dataset id, to its /commit or /discard path, and turns the
// reply into a success line or the error into a failure that names the id. The commit body nests
// two optionals to keep two cases apart: the outer one is empty when no description was given, the
// inner one when an empty value was given.
struct CommitRequest {
  std::optional<std::optional<std::string>> description;
  static constexpr auto json_fields() {
    return json::record<CommitRequest>("CommitRequest", json::field("description", &CommitRequest::description));
  }
};

}  // namespace

void DatasetCommitArgs::declare(cli::Declare& d) {
  d.positional("DATASET_ID", dataset_id, "");
  d.text("--description", description, "DESCRIPTION",
         "Description of the new version (default: the draft's description); pass an empty value "
         "to clear it",
         cli::parse_empty_or_non_blank);
}

cli::Outcome DatasetCommitArgs::run(const cli::Context& ctx) const {
  CommitRequest body;
  if (description) {
    // The typed empty optional fills the outer level and leaves the inner one empty. Assigning
    // std::nullopt directly would empty the outer level, the same as leaving out --description.
    body.description = description->empty() ? std::optional<std::string>() : description;
  }
  auto r = ctx.client().post<versions::CommitResponse>(dataset_endpoint(dataset_id) + "/commit", body);
  if (!r) return cli::failure_for("dataset", dataset_id, "Failed to commit dataset", r.error());
  return cli::Outcome::success({}, versions::committed_line(*r));
}

void DatasetDiscardArgs::declare(cli::Declare& d) { d.positional("DATASET_ID", dataset_id, ""); }

cli::Outcome DatasetDiscardArgs::run(const cli::Context& ctx) const {
  auto r =
      ctx.client().post<versions::DiscardResponse>(dataset_endpoint(dataset_id) + "/discard", records::EmptyRequest{});
  if (!r) return cli::failure_for("dataset", dataset_id, "Failed to discard dataset changes", r.error());
  const auto& c = *r;
  // A discard that finds nothing pending still succeeds; all three counts must be zero to get this
  // line.
  if (c.discarded_adds == 0 && c.discarded_removes == 0 && c.discarded_updates == 0) {
    return cli::Outcome::success({}, "No pending changes to discard\n");
  }
  return cli::Outcome::success(
      {}, "Discarded " + versions::pending_changes(c.discarded_adds, c.discarded_removes, c.discarded_updates) + "\n");
}

}  // namespace datasets
