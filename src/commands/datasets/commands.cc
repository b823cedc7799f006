// The `datasets` group: its list, get, add, edit, delete, commit and discard subcommands, and the
// group as the kit builds it.
#include "commands/datasets/commands.h"

#include <fmt/core.h>

#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/download/download.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/versions.h"
#include "json/value.h"
#include "output.h"
#include "records/requests.h"
#include "records/records.h"

namespace datasets {

// Implements the seven commands that act on a dataset as a whole, each as a declare that binds
// options to fields and a run that sends at most one request. List and get render records for
// standard output, while the other five report on standard error only. A run returns at its first
// error, and local checks come before the request. The function at the end joins these commands
// with download, episodes and versions into one group.
void DatasetListArgs::declare(cli::Declare& d) {
  DatasetListQuery& q = query;
  d.format(format);
  d.limit(q.limit);
  d.cursor(q.cursor);
  d.text("--name", q.name, "NAME", "Filter to datasets whose name contains this value, ignoring case",
         cli::parse_non_blank);
  d.project_id(project_id);
  d.sort_by(q.sort_by, "Field to sort datasets by: name, createdAt, updatedAt, or episodeCount (default: createdAt)");
  d.sort_order(q.sort_order);
}

cli::Outcome DatasetListArgs::run(const cli::Context& ctx) const {
  // run is const, so the cursor and project are settled in a copy and the parsed options stay as
  // typed.
  DatasetListQuery q = query;
  q.cursor = cli::non_empty(q.cursor);
  // An empty --project-id= is not the same as leaving the option out: with a default of DEF, a
  // plain list sends projectId=DEF, while --project-id= sends no project at all.
  q.project_id = cli::project_or_default(project_id, ctx);
  auto page = ctx.client().get_page<std::vector<Dataset>>("/v1/datasets", q);
  if (!page) return cli::failure("Failed to list datasets", page.error());
  return records::format_cursor_page(page->data, format.format, page->next_cursor);
}

void DatasetGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("DATASET_ID", dataset_id, "");
}

cli::Outcome DatasetGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Dataset>(dataset_endpoint(dataset_id));
  // A 404 that concerns the dataset becomes "Dataset not found" with the id as typed; other errors
  // follow the given prefix.
  if (!r) return cli::failure_for("dataset", dataset_id, "Failed to get dataset", r.error());
  return records::format_record(*r, format.format);
}

void DatasetAddArgs::declare(cli::Declare& d) {
  d.text("--description", description, "DESCRIPTION", "Optional display description");
  d.list("--episode-id", episode_id, "EPISODE_ID", "Episode to add to the dataset; repeat to add more", cli::parse_id);
  d.text("--name", name, "NAME", "Display name, unique within the project").required();
  d.project_id(project_id,
               "Project ID (required; defaults to QUORVANE_DEFAULT_PROJECT_ID, then saved "
               "default_project_id; cannot be empty)");
}

cli::Outcome DatasetAddArgs::run(const cli::Context& ctx) const {
  const std::string& display = *name;
  if (cli::is_blank(display)) return cli::empty_refusal("--name");
  auto required = cli::required_project(project_id, ctx, "creating a dataset");
  if (!required) return std::move(required).error();
  const std::string& project = *required;
  CreateDatasetRequest body{project, display, cli::non_empty(description), episode_id};
  auto r = ctx.client().post<CreateDatasetResponse>("/v1/datasets", body);
  if (!r) {
    if (r.error().is_not_found_for("project")) {
      return cli::failure_line("Project not found: {}", project);
    }
    return cli::failure("Failed to create dataset", r.error());
  }
  const std::string id = output::escape_terminal_text(r->id);
  std::string err = fmt::format("Dataset created: {}\n", id);
  // The additions line depends on what was asked for, the commit hint on what the server did. If
  // all the named episodes were already present, the first is printed and the second is not.
  if (!episode_id.empty()) err += additions(r->counts);
  if (r->counts.added != 0) err += commit_hint(id);
  return cli::Outcome::success({}, std::move(err));
}

void DatasetEditArgs::declare(cli::Declare& d) {
  d.positional("DATASET_ID", dataset_id, "");
  d.text("--description", description, "DESCRIPTION", "New display description; pass an empty value to clear it");
  d.text("--name", name, "NAME", "New display name, unique within the project");
}

cli::Outcome DatasetEditArgs::run(const cli::Context& ctx) const {
  // A blank name is refused even when a description is also given, so a half-valid edit never
  // reaches the server.
  if (name && cli::is_blank(*name)) return cli::empty_refusal("--name");
  if (!name && !description) return cli::nothing_to_update();
  EditDatasetRequest body;
  body.name = name;
  // There are three cases: without the option the member stays out of the body, an empty value
  // sends null to clear the description, and other text is sent unchanged, even a single space.
  if (description) {
    body.description = description->empty() ? std::optional<std::string>() : description;
  }
  // The reply has to parse as JSON, but its content is not used: [1] counts as success, while
  // plain text is a failure.
  auto r = ctx.client().patch<json::Any>(dataset_endpoint(dataset_id), api::Query{}, body);
  if (!r) return cli::failure_for("dataset", dataset_id, "Failed to edit dataset", r.error());
  return cli::confirmation("Dataset updated: {}", dataset_id);
}

void DatasetDeleteArgs::declare(cli::Declare& d) { d.positional("DATASET_ID", dataset_id, ""); }

cli::Outcome DatasetDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(dataset_endpoint(dataset_id));
  if (!r) return cli::failure_for("dataset", dataset_id, "Failed to delete dataset", r.error());
  return cli::confirmation("Dataset deleted: {}", dataset_id);
}

void DatasetCommitArgs::declare(cli::Declare& d) {
  d.positional("DATASET_ID", dataset_id, "");
  d.text("--description", description, "DESCRIPTION",
         "Description of the new version (default: the draft's description); pass an empty value "
         "to clear it",
         cli::parse_empty_or_non_blank);
}

cli::Outcome DatasetCommitArgs::run(const cli::Context& ctx) const {
  CommitRequest body;
  // Without the option the body is {} and the draft's own description stands. An empty value sends
  // null instead, so the two must not be merged.
  if (description) {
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
  // Counts missing from the reply read as zero, so a reply of {} ends here as well. Past this
  // point at least one count is nonzero and the summary has something to list.
  if (c.discarded_adds == 0 && c.discarded_removes == 0 && c.discarded_updates == 0) {
    return cli::Outcome::success({}, "No pending changes to discard\n");
  }
  return cli::Outcome::success(
      {}, "Discarded " + versions::pending_changes(c.discarded_adds, c.discarded_removes, c.discarded_updates) + "\n");
}

}  // namespace datasets

// A new subcommand joins the group by being named here; the types are kept in alphabetical order
// of their command names.
std::unique_ptr<cli::CommandGroup> cli::make_datasets_group() {
  using namespace datasets;
  return cli::group<DatasetAddArgs, DatasetCommitArgs, DatasetDeleteArgs, DatasetDiscardArgs, DatasetDownloadCommand,
                    DatasetEditArgs, DatasetEpisodesCommand, DatasetGetArgs, DatasetListArgs, DatasetVersionsCommand>();
}
