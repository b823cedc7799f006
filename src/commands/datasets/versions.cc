// `datasets versions`: the codecs and tables of the version records, the summaries of commit,
// discard, compare and restore, the lookup of the draft, and the list, get, edit, clone, compare
// and restore subcommands.
#include "commands/datasets/versions.h"

#include <fmt/core.h>

#include "api/client.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/records.h"
#include "json/value.h"
#include "output.h"
#include "records/requests.h"
#include "records/episode_include.h"
#include "records/records.h"

namespace datasets::versions {

// Joins the non-zero counts into a phrase: 2, 0 and 1 give "2 pending additions and 1 pending
// episode version update". When all three are zero the result is empty, so callers that build a
// sentence around it must check first.
std::string pending_changes(std::uint64_t additions, std::uint64_t removals, std::uint64_t updates) {
  std::vector<std::string> parts;
  if (additions != 0) parts.push_back(records::plural(additions, "pending addition"));
  if (removals != 0) parts.push_back(records::plural(removals, "pending removal"));
  if (updates != 0) parts.push_back(records::plural(updates, "pending episode version update"));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The last part is joined by "and", earlier ones by a comma. With three parts, index 1 gets ",
    // " and index 2, where i + 1 equals the size, gets " and ".
    if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

// Only the first count carries the noun, as in "3 episodes added, 1 removed, 0 changed". Zero
// counts are still shown, and a cursor adds a hint on how to fetch more.
std::string compare_summary(std::uint64_t added, std::uint64_t removed, std::uint64_t changed,
                            const std::optional<std::string>& next) {
  std::string out =
      fmt::format("{} added, {} removed, {} changed\n", records::plural(added, "episode"), removed, changed);
  if (next) out += records::rerun_with_cursor("More changes exist", *next);
  return out;
}

// Builds up to three parts: what was discarded, what the restore did to the draft, and how to
// commit it. Discards are reported even when the draft ends up matching the version.
std::string restore_summary(const RestoreResponse& reply, std::string_view dataset_id, std::int64_t version) {
  std::string out;
  // The guard keeps out a bare "Discarded" line, since pending_changes returns an empty string for
  // three zeros.
  if (reply.discarded_adds != 0 || reply.discarded_removes != 0 || reply.discarded_updates != 0) {
    out +=
        "Discarded " + pending_changes(reply.discarded_adds, reply.discarded_removes, reply.discarded_updates) + "\n";
  }
  // With nothing added, removed or updated there is nothing to commit, so this returns before the
  // commit hint.
  if (reply.added == 0 && reply.removed == 0 && reply.updated == 0) {
    out += fmt::format("The draft matches version {}\n", version);
    return out;
  }
  out += fmt::format("Restored version {} into the draft: {} added, {} removed", version,
                     records::plural(reply.added, "episode"), reply.removed);
  // Added and removed counts are printed even at zero, but the changed count appears only when
  // there is one.
  if (reply.updated != 0) out += fmt::format(", {} changed", reply.updated);
  out += '\n';
  // The hint ends its own line, so nothing is appended after it.
  out += commit_hint(dataset_id);
  return out;
}

// Describes a commit in one line, for example "Committed version 4 with 10 episodes (3 added, 1
// removed, 2 changed); version 5 is now the draft". The last two pieces appear only if the reply
// holds their values.
std::string committed_line(const CommitResponse& reply) {
  const DatasetVersion& v = reply.committed;
  std::string changed;
  // Presence decides here, not the value: a reported zero still prints ", 0 changed", while an
  // absent count prints nothing.
  if (v.changed_episode_count) changed = fmt::format(", {} changed", *v.changed_episode_count);
  std::string draft;
  if (reply.editable_version_number) {
    draft = fmt::format("; version {} is now the draft", *reply.editable_version_number);
  }
  return fmt::format("Committed version {} with {} ({} added, {} removed{}){}\n", v.version_number,
                     records::plural(v.episode_count, "episode"), v.added_episode_count, v.removed_episode_count,
                     changed, draft);
}

// Finds the draft by asking for a single version, highest number first. The draft is therefore
// recognised only if it is the newest version.
qv::Result<std::int64_t, cli::Outcome> draft_number(const api::QuorvaneClient& client, const std::string& dataset_id) {
  api::Query query{{"limit", "1"}, {"sortOrder", "desc"}};
  auto r = client.get<DatasetVersionListResponse>(dataset_endpoint(dataset_id) + "/versions", query);
  if (!r) {
    // A missing dataset gets its own line; other errors keep their text, after escaping.
    if (r.error().is_not_found_for("dataset")) return qv::fail(cli::not_found("dataset", dataset_id));
    // The error's text is made safe for the terminal: it may carry the server's words.
    return qv::fail(cli::failure_line("Failed to find the draft of dataset {}: {}", dataset_id,
                                      output::escape_terminal_text(r.error().text())));
  }
  // The empty test must come first, because front() on an empty list is undefined. A newest
  // version that is already committed also means there is no draft.
  if (r->versions.empty() || !r->versions.front().is_draft()) {
    return qv::fail(cli::failure_line("Dataset {} has no draft", dataset_id));
  }
  return r->versions.front().version_number;
}

}  // namespace datasets::versions

namespace datasets {

using namespace versions;

namespace {

// "/v1/datasets/{id}/versions/{version}"
std::string version_path(const std::string& dataset_id, std::int64_t version) {
  // dataset_endpoint encodes the id, so "a/b" with version 3 gives /v1/datasets/a%2Fb/versions/3
  // and the slash adds no path segment.
  return fmt::format("{}/versions/{}", dataset_endpoint(dataset_id), version);
}

// The DATASET_ID and VERSION positionals.
void declare_version(cli::Declare& d, std::string& dataset_id, std::int64_t& version) {
  // The values are bound by reference, so the arguments object must outlive the parse that fills
  // them.
  d.positional("DATASET_ID", dataset_id, "");
  d.positional("VERSION", version, "").refuses_hyphen_values();
}

// The not-found lines of get and edit, tested in order; none for other errors.
std::optional<cli::Outcome> version_not_found_line(const api::ApiError& e, const std::string& id,
                                                   std::int64_t version) {
  // Tested first because it says the least: either the dataset or the version may be missing.
  if (e.is_bare_not_found()) return dataset_or_version_not_found(id, version);
  if (e.is_not_found_for("version")) return version_not_found(id, version);
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return std::nullopt;
}

// The not-found lines of clone and restore, which need a committed version; none for other errors.
std::optional<cli::Outcome> committed_not_found_line(const api::ApiError& e, const std::string& id,
                                                     std::int64_t version) {
  // Keeps the either-or wording for an error that names no resource; the next two tests handle
  // errors that do.
  if (e.is_bare_not_found()) {
    return cli::failure_line("Dataset {} not found, or it has no committed version {}", id, version);
  }
  if (e.is_not_found_for("version")) {
    return cli::failure_line("Committed version {} of dataset {} not found", version, id);
  }
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return std::nullopt;
}

// Always yields an outcome, unlike the two helpers above, so its caller can return it directly.
cli::Outcome compare_failure(const api::ApiError& e, const std::string& id, std::int64_t base, std::int64_t target) {
  if (e.is_bare_not_found()) {
    return cli::failure_line("Dataset {} not found, or it has no version {} or {}", id, base, target);
  }
  // The request names two versions and the error does not say which is missing, so both are shown.
  if (e.is_not_found_for("version")) {
    return cli::failure_line("Version {} or {} of dataset {} not found", base, target, id);
  }
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return cli::failure("Failed to compare dataset versions", e);
}

}  // namespace

void DatasetVersionListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("DATASET_ID", dataset_id, "");
  d.limit(query.limit);
  d.cursor(query.cursor);
  d.sort_order(query.sort_order, "Sort order by version number: asc or desc (default: desc)");
}

// Fetches one page of versions and hands its rows and next cursor to the shared page formatter.
cli::Outcome DatasetVersionListArgs::run(const cli::Context& ctx) const {
  // The copy is needed because run is const and the cursor is still to be normalised.
  VersionListQuery q = query;
  q.cursor = cli::non_empty(q.cursor);
  auto page = ctx.client().get_page<DatasetVersionListResponse>(dataset_endpoint(dataset_id) + "/versions", q);
  // Only the dataset is named in this request, so there is no version case to tell apart.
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
    // An empty result here means the error was not a not-found one, and the general line below
    // reports it.
    if (auto line = version_not_found_line(r.error(), dataset_id, v)) return *line;
    return cli::failure("Failed to get dataset version", r.error());
  }
  return records::format_record(*r, format.format);
}

void DatasetVersionEditArgs::declare(cli::Declare& d) {
  declare_version(d, dataset_id, version);
  d.text("--description", description, "DESCRIPTION", "New description; pass an empty value to clear it").required();
}

// Sends a new description or clears the old one. As --description is required, a clear has to be
// asked for with an empty value.
cli::Outcome DatasetVersionEditArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  EditVersionRequest body;
  // Skipping the assignment for an empty value leaves the body's description unset, which stands
  // for clearing it.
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

// Creates a dataset from a version: the name is checked first, then the request is sent, then
// errors are matched from specific to general.
cli::Outcome DatasetVersionCloneArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  // Reading the name without a check depends on --name being declared as required.
  const std::string& display = *name;
  if (cli::is_blank(display)) return cli::empty_refusal("--name");
  CloneRequest body{display, cli::non_empty(description), include_history};
  auto r = ctx.client().post<ClonedDataset>(version_path(dataset_id, v) + "/clone", body);
  if (!r) {
    if (auto line = committed_not_found_line(r.error(), dataset_id, v)) return *line;
    // Reached only once the not-found cases are ruled out; a conflict is then reported as a name
    // already taken in the project.
    if (cli::is_conflict(r.error())) {
      return cli::failure_line("A dataset named {} already exists in this project", cli::quoted_form(display));
    }
    return cli::failure(fmt::format("Failed to clone version {}", v), r.error());
  }
  // The new id comes from the reply, while the source version and dataset are those the user gave.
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

// Compares two versions of one dataset, a page at a time, and follows the list with totals taken
// from the reply and not from the rows on the page.
cli::Outcome DatasetVersionCompareArgs::run(const cli::Context& ctx) const {
  const std::int64_t base = base_version;
  const std::int64_t target = target_version;
  CompareQuery q = query;
  // The base travels as a query parameter while the target is part of the path; swapping them
  // would reverse added and removed.
  q.version = base;
  q.cursor = cli::non_empty(q.cursor);
  q.include = records::episode_include(include_recordings, include_creation_context, include_properties);
  auto r = ctx.client().get<DatasetChangesetResponse>(version_path(dataset_id, target) + "/compare", q);
  if (!r) return compare_failure(r.error(), dataset_id, base, target);
  std::optional<std::string> next;
  // The cursor is dropped when it is empty or the page has no changes. The same filtered value
  // feeds both the list output and the summary, so the two agree on whether more remains.
  if (r->next_cursor && !r->next_cursor->empty() && !r->changes.empty()) next = r->next_cursor;
  cli::Outcome out = records::format_list_output(r->changes, format.format, records::NextCursor::present(next));
  // A formatting failure is returned untouched, so no totals follow output that was not produced.
  if (out.exit_code != 0) return out;
  out.stderr_text += compare_summary(r->added_count, r->removed_count, r->changed_count, next);
  return out;
}

void DatasetVersionRestoreArgs::declare(cli::Declare& d) {
  declare_version(d, dataset_id, version);
  d.flag("--force", force, "FORCE", "Discard the dataset's pending changes before restoring");
}

// Copies a committed version's state into the draft; the result still has to be committed, which
// is why the summary can end with a commit hint.
cli::Outcome DatasetVersionRestoreArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  auto r = ctx.client().post_with_query<RestoreResponse>(version_path(dataset_id, v) + "/restore", RestoreQuery{force},
                                                         records::EmptyRequest{});
  if (!r) {
    if (auto line = committed_not_found_line(r.error(), dataset_id, v)) return *line;
    // The check on force keeps the command from advising an option that the user has already
    // given.
    if (cli::is_conflict(r.error()) && !force) {
      return cli::failure_line("Dataset {} has pending changes. Commit them first, or pass --force to discard them.",
                               dataset_id);
    }
    return cli::failure(fmt::format("Failed to restore version {}", v), r.error());
  }
  return cli::Outcome::success({}, restore_summary(*r, dataset_id, v));
}

}  // namespace datasets

// The record instantiations cover the types that run methods above print: rows of the version
// list, one version in detail, and the changes of a compare. They stand outside the namespaces,
// hence the full names.
QV_RECORD_INSTANTIATE(datasets::versions::DatasetVersion);
QV_RECORD_INSTANTIATE(datasets::versions::DatasetVersionDetail);
QV_RECORD_INSTANTIATE(datasets::versions::DatasetEpisodeChange);
// Reply types and lists follow; a new reply type needs its own line here if its codec is to be
// compiled in this place.
QV_JSON_INSTANTIATE(datasets::versions::CommitResponse);
QV_JSON_INSTANTIATE(datasets::versions::DiscardResponse);
QV_JSON_INSTANTIATE(datasets::versions::DatasetVersionListResponse);
QV_JSON_INSTANTIATE(std::vector<datasets::versions::DatasetVersion>);
QV_JSON_INSTANTIATE(datasets::versions::ClonedDataset);
QV_JSON_INSTANTIATE(datasets::versions::RestoreResponse);
QV_JSON_INSTANTIATE(datasets::versions::DatasetChangesetResponse);
QV_JSON_INSTANTIATE(std::vector<datasets::versions::DatasetEpisodeChange>);
// The writer form is used for the queries and bodies that are only sent, never parsed from a
// reply.
QV_JSON_INSTANTIATE_WRITER(datasets::versions::VersionListQuery);
QV_JSON_INSTANTIATE_WRITER(datasets::versions::CompareQuery);
QV_JSON_INSTANTIATE_WRITER(datasets::versions::EditVersionRequest);
QV_JSON_INSTANTIATE_WRITER(datasets::versions::CloneRequest);
QV_JSON_INSTANTIATE_WRITER(datasets::versions::RestoreQuery);
