// The `datasets versions` commands: list, get, edit, clone, compare and restore.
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

namespace {

using api::ApiError;
using namespace versions;

std::string version_path(const std::string& dataset_id, std::int64_t version) {
  return fmt::format("{}/versions/{}", dataset_endpoint(dataset_id), version);
}

// The not-found lines of get and edit, tested in order; none for other errors.
std::optional<cli::Outcome> version_not_found_line(const ApiError& e, const std::string& id, std::int64_t version) {
  if (e.is_bare_not_found()) return dataset_or_version_not_found(id, version);
  if (e.is_not_found_for("version")) return version_not_found(id, version);
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return std::nullopt;
}

// The same for clone and restore, which need a committed version.
std::optional<cli::Outcome> committed_not_found_line(const ApiError& e, const std::string& id, std::int64_t version) {
  if (e.is_bare_not_found()) {
    return cli::failure_line("Dataset {} not found, or it has no committed version {}", id, version);
  }
  if (e.is_not_found_for("version")) {
    return cli::failure_line("Committed version {} of dataset {} not found", version, id);
  }
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return std::nullopt;
}

struct RestoreQuery {
  bool force = false;
  static constexpr auto json_fields() {
    return json::record<RestoreQuery>("RestoreQuery", json::field("force", &RestoreQuery::force, json::omit_false));
  }
};

struct EditVersionRequest {
  std::optional<std::string> description;  // null clears it
  static constexpr auto json_fields() {
    return json::record<EditVersionRequest>(
        "EditVersionRequest", json::field("description", &EditVersionRequest::description, json::write_null));
  }
};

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

void declare_version(cli::Declare& d, std::string& dataset_id, std::int64_t& version) {
  d.positional("DATASET_ID", dataset_id, "");
  d.positional("VERSION", version, "").refuses_hyphen_values();
}

}  // namespace

void DatasetVersionListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("DATASET_ID", dataset_id, "");
  d.limit(query.limit);
  d.cursor(query.cursor);
  d.sort_order(query.sort_order, "Sort order by version number: asc or desc (default: desc)");
}

cli::Outcome DatasetVersionListArgs::run(const cli::Context& ctx) const {
  VersionListQuery q = query;
  q.cursor = cli::non_empty(q.cursor);
  auto page = ctx.client().get_page<DatasetVersionListResponse>(dataset_endpoint(dataset_id) + "/versions", q);
  if (!page) return cli::failure_for("dataset", dataset_id, "Failed to list dataset versions", page.error());
  return records::format_cursor_page(page->data.versions, format.format, page->next_cursor);
}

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

void DatasetVersionCloneArgs::declare(cli::Declare& d) {
  declare_version(d, dataset_id, version);
  d.text("--description", description, "DESCRIPTION", "Optional display description of the new dataset");
  d.flag("--include-history", include_history, "INCLUDE_HISTORY",
         "Copy the versions up to and including the cloned version");
  d.text("--name", name, "NAME", "Display name of the new dataset, unique within the project").required();
}

cli::Outcome DatasetVersionCloneArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  const std::string& display = *name;
  if (cli::is_blank(display)) return cli::empty_refusal("--name");
  CloneRequest body{display, cli::non_empty(description), include_history};
  auto r = ctx.client().post<ClonedDataset>(version_path(dataset_id, v) + "/clone", body);
  if (!r) {
    if (auto line = committed_not_found_line(r.error(), dataset_id, v)) return *line;
    if (cli::is_conflict(r.error())) {
      return cli::failure_line("A dataset named {} already exists in this project", cli::quoted_form(display));
    }
    return cli::failure(fmt::format("Failed to clone version {}", v), r.error());
  }
  return cli::Outcome::success({}, cli::message("Dataset created: {}", r->id) +
                                       cli::message("Cloned from version {} of dataset {}", v, dataset_id));
}

void DatasetVersionCompareArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("DATASET_ID", dataset_id, "");
  d.positional("BASE_VERSION", base_version, "Version to compare from").refuses_hyphen_values();
  d.positional("TARGET_VERSION", target_version, "Version to compare to").refuses_hyphen_values();
  d.cursor(query.cursor, "Cursor from a previous compare, to fetch the next page");
  d.flag("--include-creation-context", include_creation_context, "INCLUDE_CREATION_CONTEXT",
         "Include each episode's creation context: the selection or search that produced it");
  d.flag("--include-recordings", include_recordings, "INCLUDE_RECORDINGS",
         "Include the member recordings of each episode");
  d.limit(query.limit, "Maximum number of changes to return (1-2000, default: 50)");
  d.flag("--include-properties", include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)");
}

cli::Outcome DatasetVersionCompareArgs::run(const cli::Context& ctx) const {
  const std::int64_t base = base_version;
  const std::int64_t target = target_version;
  CompareQuery q = query;
  q.version = base;
  q.cursor = cli::non_empty(q.cursor);
  q.include = records::episode_include(include_recordings, include_creation_context, include_properties);
  auto r = ctx.client().get<DatasetChangesetResponse>(version_path(dataset_id, target) + "/compare", q);
  if (!r) {
    const ApiError& e = r.error();
    if (e.is_bare_not_found()) {
      return cli::failure_line("Dataset {} not found, or it has no version {} or {}", dataset_id, base, target);
    }
    if (e.is_not_found_for("version")) {
      return cli::failure_line("Version {} or {} of dataset {} not found", base, target, dataset_id);
    }
    if (e.is_not_found_for("dataset")) return cli::not_found("dataset", dataset_id);
    return cli::failure("Failed to compare dataset versions", e);
  }
  std::optional<std::string> next;
  if (r->next_cursor && !r->next_cursor->empty() && !r->changes.empty()) next = r->next_cursor;
  cli::Outcome out = records::format_list_output(r->changes, format.format, records::NextCursor::present(next));
  if (out.exit_code != 0) return out;
  out.stderr_text += fmt::format("{} added, {} removed, {} changed\n", records::plural(r->added_count, "episode"),
                                 r->removed_count, r->changed_count);
  if (next) {
    out.stderr_text += fmt::format("More changes exist; rerun with --cursor {} to fetch the next page.\n",
                                   output::escape_terminal_text(*next));
  }
  return out;
}

void DatasetVersionRestoreArgs::declare(cli::Declare& d) {
  declare_version(d, dataset_id, version);
  d.flag("--force", force, "FORCE", "Discard the dataset's pending changes before restoring");
}

cli::Outcome DatasetVersionRestoreArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  auto r = ctx.client().post_with_query<RestoreResponse>(version_path(dataset_id, v) + "/restore", RestoreQuery{force},
                                                         records::EmptyRequest{});
  if (!r) {
    if (auto line = committed_not_found_line(r.error(), dataset_id, v)) return *line;
    if (cli::is_conflict(r.error()) && !force) {
      return cli::failure_line("Dataset {} has pending changes. Commit them first, or pass --force to discard them.",
                               dataset_id);
    }
    return cli::failure(fmt::format("Failed to restore version {}", v), r.error());
  }
  return cli::Outcome::success({}, restore_summary(*r, dataset_id, v));
}

}  // namespace datasets
