// The not-found lines of the commands on one version, which tell a missing dataset from a missing
// version.
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/commands.h"
#include "commands/datasets/records.h"

namespace datasets {

// Gives the line for a missing dataset or version, or no value for any other error, which the
// caller must then report itself.
std::optional<cli::Outcome> version_not_found_line(const api::ApiError& e, const std::string& id,
                                                   std::int64_t version) {
  // This must stay ahead of the specific tests, because a bare not-found supports only the
  // either-or wording.
  if (e.is_bare_not_found()) return dataset_or_version_not_found(id, version);
  if (e.is_not_found_for("version")) return version_not_found(id, version);
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return std::nullopt;
}

// The variant for commands that work on committed versions; the wording tells the user that an
// existing draft number is not enough.
std::optional<cli::Outcome> committed_not_found_line(const api::ApiError& e, const std::string& id,
                                                     std::int64_t version) {
  if (e.is_bare_not_found()) {
    return cli::failure_line("Dataset {} not found, or it has no committed version {}", id, version);
  }
  if (e.is_not_found_for("version")) {
    return cli::failure_line("Committed version {} of dataset {} not found", version, id);
  }
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return std::nullopt;
}

}  // namespace datasets
