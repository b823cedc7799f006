// The failure lines of the commands that name a version, which tell a missing dataset from a missing
// version, and the lookup of the draft's number.
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/commands.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "output.h"

namespace datasets {

// Maps an error to a not-found line, or to no value so that the caller can print its own failure
// text.
std::optional<cli::Outcome> version_not_found_line(const api::ApiError& e, const std::string& id,
                                                   std::int64_t version) {
  // A bare not-found leaves open which of the two is missing; testing it first keeps the later
  // lines from claiming more than is known.
  if (e.is_bare_not_found()) return dataset_or_version_not_found(id, version);
  if (e.is_not_found_for("version")) return version_not_found(id, version);
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return std::nullopt;
}

// Same order of tests as version_not_found_line, but worded for commands that need a committed
// version, since a draft's number may exist and still not qualify.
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

// Turns the draft lookup into a number or a ready-to-print outcome, so callers can return the
// failure as it is.
qv::Result<std::int64_t, cli::Outcome> draft_number(const api::QuorvaneClient& client, const std::string& dataset_id) {
  auto draft = versions::draft_version(client, dataset_id);
  if (!draft) {
    if (draft.error().is_not_found_for("dataset")) return qv::fail(cli::not_found("dataset", dataset_id));
    // The error's text is made safe for the terminal: it may carry the server's words.
    return qv::fail(cli::failure_line("Failed to find the draft of dataset {}: {}", dataset_id,
                                      output::escape_terminal_text(draft.error().text())));
  }
  // The lookup succeeded but found no draft, which is a separate case from the failed request
  // above.
  if (!*draft) return qv::fail(cli::failure_line("Dataset {} has no draft", dataset_id));
  // The first dereference opens the result and the second the optional number inside it; both were
  // checked above.
  return **draft;
}

// The number is empty when the command named no version.
cli::Outcome episode_list_failure(const api::ApiError& e, const std::string& id, std::optional<std::int64_t> number) {
  if (e.is_not_found_for("version")) {
    // Without a number there is no version to name, so the dataset is reported as missing.
    if (!number) return cli::not_found("dataset", id);
    // The bare case is tested inside the version branch here, so it is reached only when a number
    // is known.
    if (e.is_bare_not_found()) return dataset_or_version_not_found(id, *number);
    return version_not_found(id, *number);
  }
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return cli::failure("Failed to list dataset episodes", e);
}

// One request covers two versions, so a version error cannot tell which is missing and the line
// names both.
cli::Outcome compare_failure(const api::ApiError& e, const std::string& id, std::int64_t base, std::int64_t target) {
  if (e.is_bare_not_found()) {
    return cli::failure_line("Dataset {} not found, or it has no version {} or {}", id, base, target);
  }
  if (e.is_not_found_for("version")) {
    return cli::failure_line("Version {} or {} of dataset {} not found", base, target, id);
  }
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return cli::failure("Failed to compare dataset versions", e);
}

}  // namespace datasets
