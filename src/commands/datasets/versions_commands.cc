// The `datasets versions` commands that read and describe one version: get and edit.
#include <fmt/core.h>

#include "cli/message.h"
#include "cli/refusals.h"
#include "cli/values.h"
#include "commands/datasets/commands.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "output.h"
#include "records/empty_request.h"
#include "records/episode_include.h"
#include "records/records.h"

namespace datasets {

std::string version_path(const std::string& dataset_id, std::int64_t version) {
  return fmt::format("{}/versions/{}", dataset_endpoint(dataset_id), version);
}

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

void declare_version(cli::Declare& d, std::string& dataset_id, std::int64_t& version) {
  d.positional("DATASET_ID", dataset_id, "");
  d.positional("VERSION", version, "").refuses_hyphen_values();
}

namespace {

using api::ApiError;
using namespace versions;

// The not-found lines of get and edit, tested in order; none for other errors.
std::optional<cli::Outcome> version_not_found_line(const ApiError& e, const std::string& id, std::int64_t version) {
  if (e.is_bare_not_found()) return dataset_or_version_not_found(id, version);
  if (e.is_not_found_for("version")) return version_not_found(id, version);
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return std::nullopt;
}

struct EditVersionRequest {
  std::optional<std::string> description;  // null clears it
  static constexpr auto json_fields() {
    return json::record<EditVersionRequest>(
        "EditVersionRequest", json::field("description", &EditVersionRequest::description, json::write_null));
  }
};

}  // namespace

void DatasetVersionGetArgs::declare(cli::Declare& d) {
  d.format(format);
  declare_version(d, dataset_id, version);
}

cli::Outcome DatasetVersionGetArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  auto r = ctx.client().get<DatasetVersionDetail>(version_path(dataset_id, v));
  if (!r) {
    if (auto line = version_not_found_line(r.error(), dataset_id, v)) return *line;
    return cli::failure("Failed to get dataset version", r.error());
  }
  return records::format_record(*r, format.format);
}

void DatasetVersionEditArgs::declare(cli::Declare& d) {
  declare_version(d, dataset_id, version);
  d.text("--description", description, "DESCRIPTION", "New description; pass an empty value to clear it").required();
}

cli::Outcome DatasetVersionEditArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  EditVersionRequest body;
  if (description && !description->empty()) body.description = description;
  auto r = ctx.client().patch<json::Any>(version_path(dataset_id, v), api::Query{}, body);
  if (!r) {
    if (auto line = version_not_found_line(r.error(), dataset_id, v)) return *line;
    return cli::failure("Failed to edit dataset version", r.error());
  }
  return cli::confirmation("Version {} of dataset {} updated", v, dataset_id);
}

}  // namespace datasets
