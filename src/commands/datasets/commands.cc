#include "commands/datasets/commands.h"

#include <fmt/core.h>

#include "base/utf8.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/episodes.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "episode/record.h"
#include "output.h"
#include "records/empty_request.h"
#include "records/episode_include.h"
#include "records/records.h"
#include "records/time_range.h"

namespace datasets {

namespace {

using api::ApiError;

// The error's text, made safe for the terminal: it may carry the server's words.
std::string text_of(const ApiError& e) { return output::escape_terminal_text(e.text()); }

// ---- requests ----

struct CreateDatasetRequest {
  std::string project_id;
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> episode_ids;

  static constexpr auto json_fields() {
    using R = CreateDatasetRequest;
    return json::record<R>("CreateDatasetRequest", json::field("projectId", &R::project_id),
                           json::field("name", &R::name), json::field("description", &R::description),
                           json::field("episodeIds", &R::episode_ids, json::omit_empty));
  }
};

// A description that is left out, cleared (null) or set.
struct EditDatasetRequest {
  std::optional<std::string> name;
  std::optional<std::optional<std::string>> description;

  static constexpr auto json_fields() {
    using R = EditDatasetRequest;
    return json::record<R>("EditDatasetRequest", json::field("name", &R::name),
                           json::field("description", &R::description));
  }
};

struct CommitRequest {
  std::optional<std::optional<std::string>> description;
  static constexpr auto json_fields() {
    return json::record<CommitRequest>("CommitRequest", json::field("description", &CommitRequest::description));
  }
};

// One entry of a membership patch: the bare id, or the id with the version to select.
struct EpisodeReference {
  std::string id;
  std::optional<std::int32_t> version;
};

struct EpisodesPatchRequest {
  MembershipChange change;
  std::vector<EpisodeReference> references;
};

std::string_view change_word(MembershipChange c) {
  switch (c) {
    case MembershipChange::Add:
      return "add";
    case MembershipChange::Update:
      return "update";
    case MembershipChange::Remove:
      return "remove";
  }
  return "add";
}

}  // namespace
}  // namespace datasets

namespace json {
template <>
struct Codec<datasets::EpisodeReference> {
  static void write(Writer& w, const datasets::EpisodeReference& r) {
    if (!r.version) return w.string(r.id);
    w.begin_object();
    w.key("id");
    w.string(r.id);
    w.key("version");
    w.number(static_cast<std::int64_t>(*r.version));
    w.end_object();
  }
};
template <>
struct Codec<datasets::EpisodesPatchRequest> {
  static void write(Writer& w, const datasets::EpisodesPatchRequest& r) {
    w.begin_object();
    w.key(datasets::change_word(r.change));
    w.begin_array();
    for (const auto& ref : r.references) Codec<datasets::EpisodeReference>::write(w, ref);
    w.end_array();
    w.end_object();
  }
};
}  // namespace json

namespace datasets {

// ---- parsers ----

namespace {

cli::ValueResult<std::string> check_dataset_version(std::string_view raw) {
  auto v = cli::parse_dataset_version(raw);
  if (!v) return qv::fail(std::move(v).error());
  return std::string(raw);
}

}  // namespace

std::optional<DatasetVersionSelector> DatasetEpisodeListArgs::version() const {
  if (!version_text) return std::nullopt;
  auto v = cli::parse_dataset_version(*version_text);
  if (!v) return std::nullopt;
  return *v;
}

// ---- datasets list, get, add, edit, delete ----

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
  DatasetListQuery q = query;
  q.cursor = cli::non_empty(q.cursor);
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
  if (name && cli::is_blank(*name)) return cli::empty_refusal("--name");
  if (!name && !description) return cli::nothing_to_update();
  EditDatasetRequest body;
  body.name = name;
  if (description) {
    body.description = description->empty() ? std::optional<std::string>() : description;
  }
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

// ---- commit and discard ----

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
  if (c.discarded_adds == 0 && c.discarded_removes == 0 && c.discarded_updates == 0) {
    return cli::Outcome::success({}, "No pending changes to discard\n");
  }
  return cli::Outcome::success(
      {}, "Discarded " + versions::pending_changes(c.discarded_adds, c.discarded_removes, c.discarded_updates) + "\n");
}

// ---- download ----

void DatasetDownloadCommand::declare(cli::Declare& d) {
  d.positional("DATASET_ID", args.dataset_id, "");
  d.flag("--include-attachments", args.include_attachments, "INCLUDE_ATTACHMENTS", "Include MCAP attachments");
  d.path("-o,--output", args.output, "OUTPUT", "Output directory (default: the dataset name and version)");
  d.text("--topics", args.topics, "TOPICS", "Comma-separated topic list (default: all topics)");
  d.i64("--version", args.version, "VERSION",
        "Version number to download, including uncommitted drafts whose episodes can change "
        "(default: the newest committed version)");
  d.flag("--include-properties", args.include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)");
}

cli::Outcome DatasetDownloadCommand::run(const cli::Context& ctx) const {
  return download::download_dataset(ctx, args);
}

// ---- datasets episodes ----

namespace {

void declare_ids(cli::Declare& d, DatasetEpisodeMutationArgs& ids) {
  d.positional("DATASET_ID", ids.dataset_id, "");
  d.positionals("EPISODE_ID", ids.episode_ids, "");
}

void declare_pin(cli::Declare& d, DatasetEpisodeMutationArgs& ids, std::optional<std::int32_t>& version) {
  declare_ids(d, ids);
  d.i32("--episode-version", version, "EPISODE_VERSION", "Episode version to select for each ID (default: latest)")
      .refuses_hyphen_values();
}

}  // namespace

cli::Outcome patch_dataset_episodes(std::optional<std::int32_t> episode_version, const api::QuorvaneClient& client,
                                    const DatasetEpisodeMutationArgs& args, MembershipChange change) {
  constexpr std::size_t kMaxIds = 2000;
  if (args.episode_ids.size() > kMaxIds) {
    return cli::Outcome::failure(
        fmt::format("At most {} episode IDs can be changed at once (got {}). Split the IDs into "
                    "more than one command.\n",
                    kMaxIds, args.episode_ids.size()));
  }
  EpisodesPatchRequest body{change, {}};
  body.references.reserve(args.episode_ids.size());
  for (const std::string& id : args.episode_ids) body.references.push_back({id, episode_version});
  auto r = client.patch<EpisodesPatchResponse>(dataset_endpoint(args.dataset_id) + "/episodes", api::Query{}, body);
  if (!r) {
    return cli::failure_for("dataset", args.dataset_id, fmt::format("Failed to {} episodes", change_word(change)),
                            r.error());
  }
  std::string err;
  switch (change) {
    case MembershipChange::Remove:
      err = removals(*r, args.episode_ids);
      break;
    case MembershipChange::Update:
      err = updates(*r, args.episode_ids);
      break;
    case MembershipChange::Add:
      err = additions(*r);
      break;
  }
  if (r->added != 0 || r->removed != 0 || r->updated != 0) err += commit_hint(args.dataset_id);
  return cli::Outcome::success({}, std::move(err));
}

void DatasetEpisodeAddArgs::declare(cli::Declare& d) { declare_pin(d, ids, episode_version); }
cli::Outcome DatasetEpisodeAddArgs::run(const cli::Context& ctx) const {
  return patch_dataset_episodes(episode_version, ctx.client(), ids, MembershipChange::Add);
}

void DatasetEpisodeUpdateArgs::declare(cli::Declare& d) { declare_pin(d, ids, episode_version); }
cli::Outcome DatasetEpisodeUpdateArgs::run(const cli::Context& ctx) const {
  return patch_dataset_episodes(episode_version, ctx.client(), ids, MembershipChange::Update);
}

void DatasetEpisodeRemoveArgs::declare(cli::Declare& d) { declare_ids(d, ids); }
cli::Outcome DatasetEpisodeRemoveArgs::run(const cli::Context& ctx) const {
  return patch_dataset_episodes(std::nullopt, ctx.client(), ids, MembershipChange::Remove);
}

void DatasetEpisodeListArgs::declare(cli::Declare& d) {
  DatasetEpisodeListQuery& q = query;
  d.format(format);
  d.positional("DATASET_ID", dataset_id, "");
  d.timestamp("--end", q.end, "END",
              "End of a time range the episode's window must overlap (ISO 8601); give with --start");
  d.flag("--has-missing-recordings", q.has_missing_recordings, "HAS_MISSING_RECORDINGS",
         "Filter to episodes with, or without, recordings that are no longer available");
  d.flag("--include-creation-context", include_creation_context, "INCLUDE_CREATION_CONTEXT",
         "Include each episode's creation context: the selection or search that produced it");
  d.flag("--include-recordings", include_recordings, "INCLUDE_RECORDINGS",
         "Include the member recordings of each episode");
  d.limit(q.limit);
  d.cursor(q.cursor);
  d.text("--recording-id", q.recording_id, "RECORDING_ID", "Filter to episodes containing this recording display ID",
         cli::parse_id);
  d.sort_by(q.sort_by,
            "Field to sort episodes by: addedAt (when the episode joined the dataset), createdAt, "
            "startTime, or endTime (default: addedAt)");
  d.sort_order(q.sort_order);
  d.timestamp("--start", q.start, "START",
              "Start of a time range the episode's window must overlap (ISO 8601); give with --end");
  d.text("--version", version_text, "VERSION",
         "Version number to list, or draft to list the draft with its pending changes (default: the "
         "newest committed version, or the draft before the first commit)",
         check_dataset_version);
  d.flag("--include-properties", include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)");
  d.text("--properties-query", q.properties_query, "PROPERTIES_QUERY",
         "Filter by episode custom properties, for example 'weather:rain note:\"night run\"' "
         "(requires API access to episode properties)");
}

cli::Outcome DatasetEpisodeListArgs::run(const cli::Context& ctx) const {
  const api::QuorvaneClient& client = ctx.client();
  DatasetEpisodeListQuery q = query;
  auto window = records::parse_time_range(q.start, q.end);
  if (!window) return cli::refusal(window.error());
  q.cursor = cli::non_empty(q.cursor);
  q.include = records::episode_include(include_recordings, include_creation_context, include_properties);
  q.start = std::move(window->first);
  q.end = std::move(window->second);

  const std::string ds = dataset_endpoint(dataset_id);
  std::optional<std::int64_t> number;
  const std::optional<DatasetVersionSelector> selector = version();
  if (selector && selector->kind == DatasetVersionSelector::Kind::Number) number = selector->number;
  if (selector && selector->kind == DatasetVersionSelector::Kind::Draft) {
    auto draft = versions::draft_version(client, dataset_id);
    if (!draft) {
      if (draft.error().is_not_found_for("dataset")) return cli::not_found("dataset", dataset_id);
      return cli::failure_line("Failed to find the draft of dataset {}: {}", dataset_id, text_of(draft.error()));
    }
    if (!*draft) return cli::failure_line("Dataset {} has no draft", dataset_id);
    number = **draft;
  }
  const std::string path = number ? fmt::format("{}/versions/{}/episodes", ds, *number) : ds + "/episodes";
  auto page = client.get_page<DatasetEpisodeListResponse>(path, q);
  if (!page) {
    const ApiError& e = page.error();
    if (e.is_not_found_for("version")) {
      if (!number) return cli::not_found("dataset", dataset_id);
      if (e.is_bare_not_found()) return dataset_or_version_not_found(dataset_id, *number);
      return version_not_found(dataset_id, *number);
    }
    if (e.is_not_found_for("dataset")) return cli::not_found("dataset", dataset_id);
    return cli::failure("Failed to list dataset episodes", e);
  }
  return records::format_cursor_page(page->data.episodes, format.format, page->next_cursor);
}

}  // namespace datasets

namespace cli {

ValueResult<datasets::DatasetVersionSelector> parse_dataset_version(std::string_view raw) {
  using datasets::DatasetVersionSelector;
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  if (raw == "draft") return DatasetVersionSelector{DatasetVersionSelector::Kind::Draft, 0};
  auto n = parse_i64_in(raw, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  if (!n) {
    return qv::fail(ValueError::invalid(fmt::format("expected a version number or draft, got {}", quoted_form(raw))));
  }
  return DatasetVersionSelector{DatasetVersionSelector::Kind::Number, *n};
}

}  // namespace cli
