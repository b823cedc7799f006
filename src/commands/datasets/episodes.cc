// `datasets episodes`: the membership cells and codecs of a dataset episode, the patch of a draft's
// members, and the add, update, list and remove subcommands.
#include "commands/datasets/episodes.h"

#include <limits>

#include <fmt/core.h>

#include "api/client.h"
#include "base/utf8.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/datasets/records.h"
#include "commands/datasets/versions.h"
#include "records/episode_include.h"
#include "records/time_range.h"

namespace datasets {

// Supplies the row cells of a dataset episode and runs the subcommands that change or list a
// dataset's members. Add, update and remove share patch_dataset_episodes, which turns the ID
// arguments into one EpisodesPatchRequest and the response into a report. The codec writes that
// request with the verb as its key. Listing checks its version text while arguments are parsed,
// parses it again in run, and uses the result to choose between the dataset's own endpoint and
// that of one version.
std::vector<std::string> DatasetEpisode::membership_fields() const {
  const episodes::Episode& e = episode;
  return {e.id,
          e.project_id,
          e.start_time,
          e.end_time,
          e.recording_ids(),
          added_at,
          std::to_string(added_in_version),
          e.created_at,
          std::to_string(e.version),
          std::to_string(e.latest_version),
          e.property_cell()};
}

namespace {

// The verb of a membership change: the patch's key, and the word of its failure line.
std::string_view change_word(MembershipChange c) {
  // With no default case, compilers that check enum switches can warn when a new change is not
  // handled. The return after the switch covers values outside the enum.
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

void write_reference(json::Writer& w, const EpisodeReference& r) {
  // An unpinned reference is a bare string, "e1"; pinned to version 3 it is
  // {"id":"e1","version":3}.
  if (!r.version) return w.string(r.id);
  w.begin_object();
  w.key("id");
  w.string(r.id);
  w.key("version");
  w.number(static_cast<std::int64_t>(*r.version));
  w.end_object();
}

}  // namespace

}  // namespace datasets

void json::Codec<datasets::EpisodesPatchRequest>::write(Writer& w, const datasets::EpisodesPatchRequest& r) {
  w.begin_object();
  // Gives a body such as {"add":["e1","e2"]}. The same word appears in the failure message, so
  // rewording it for users would also change the request.
  w.key(datasets::change_word(r.change));
  w.begin_array();
  for (const auto& ref : r.references) datasets::write_reference(w, ref);
  w.end_array();
  w.end_object();
}

namespace datasets {

namespace {

// ---- add, update and remove ----

void declare_ids(cli::Declare& d, DatasetEpisodeMutationArgs& ids) {
  d.positional("DATASET_ID", ids.dataset_id, "");
  d.positionals("EPISODE_ID", ids.episode_ids, "");
}

// Shared by add and update; remove takes no episode version and declares the IDs alone.
void declare_pin(cli::Declare& d, DatasetEpisodeMutationArgs& ids, std::optional<std::int32_t>& version) {
  declare_ids(d, ids);
  d.i32("--episode-version", version, "EPISODE_VERSION", "Episode version to select for each ID (default: latest)")
      .refuses_hyphen_values();
}

// Sends one membership patch of the draft, each id with the version to select when one is given,
// and reports its counts.
cli::Outcome patch_dataset_episodes(std::optional<std::int32_t> episode_version, const api::QuorvaneClient& client,
                                    const DatasetEpisodeMutationArgs& args, MembershipChange change) {
  constexpr std::size_t kMaxIds = 2000;
  // The limit is inclusive: 2000 IDs pass, 2001 are refused before anything is sent. The IDs are
  // not split into batches here.
  if (args.episode_ids.size() > kMaxIds) {
    return cli::Outcome::failure(
        fmt::format("At most {} episode IDs can be changed at once (got {}). Split the IDs into "
                    "more than one command.\n",
                    kMaxIds, args.episode_ids.size()));
  }
  EpisodesPatchRequest body{change, {}};
  body.references.reserve(args.episode_ids.size());
  // The one optional version applies to every ID. Order and repeated IDs are kept as given.
  for (const std::string& id : args.episode_ids) body.references.push_back({id, episode_version});
  auto r = client.patch<EpisodesPatchResponse>(dataset_endpoint(args.dataset_id) + "/episodes", api::Query{}, body);
  if (!r) {
    return cli::failure_for("dataset", args.dataset_id, fmt::format("Failed to {} episodes", change_word(change)),
                            r.error());
  }
  std::string err;
  // Removals and updates are reported against the requested IDs as well as the response; additions
  // need the response alone.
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
  // The commit hint appears only if the response counts a change. A patch that changed nothing
  // still succeeds, without the hint.
  if (r->added != 0 || r->removed != 0 || r->updated != 0) err += commit_hint(args.dataset_id);
  return cli::Outcome::success({}, std::move(err));
}

// ---- list ----

// "draft", or a decimal signed 64-bit number ("+3" and "003" are 3).
cli::ValueResult<DatasetVersionSelector> parse_dataset_version(std::string_view raw) {
  if (!qv::utf8::valid(raw)) return qv::fail(cli::ValueError::utf8());
  // The match is exact, so "Draft" falls through to the number parser and is refused. The 0 is
  // only a filler: a draft's number is looked up later, in the list command's run.
  if (raw == "draft") return DatasetVersionSelector{DatasetVersionSelector::Kind::Draft, 0};
  // The full signed range is accepted, so 0 and -1 parse here and go into the request path as they
  // are.
  auto n = cli::parse_i64_in(raw, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  if (!n) {
    return qv::fail(
        cli::ValueError::invalid(fmt::format("expected a version number or draft, got {}", cli::quoted_form(raw))));
  }
  return DatasetVersionSelector{DatasetVersionSelector::Kind::Number, *n};
}

// Checks the text as an option value but returns it unchanged, because the arguments store text;
// version() parses it again when the command runs.
cli::ValueResult<std::string> check_dataset_version(std::string_view raw) {
  auto v = parse_dataset_version(raw);
  if (!v) return qv::fail(std::move(v).error());
  return std::string(raw);
}

// The failure of a listing of a version (`number`) or of the dataset's current members.
cli::Outcome episode_list_failure(const api::ApiError& e, const std::string& id, std::optional<std::int64_t> number) {
  // The meaning of a missing version depends on what was asked for. Without a number no version
  // was named, so the dataset is reported missing. With a number, a bare not-found does not tell
  // which of the two is absent, so the message covers both; otherwise the version is named.
  if (e.is_not_found_for("version")) {
    if (!number) return cli::not_found("dataset", id);
    if (e.is_bare_not_found()) return dataset_or_version_not_found(id, *number);
    return version_not_found(id, *number);
  }
  if (e.is_not_found_for("dataset")) return cli::not_found("dataset", id);
  return cli::failure("Failed to list dataset episodes", e);
}

}  // namespace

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
  // Passes no version, so each removal is sent as a bare ID.
  return patch_dataset_episodes(std::nullopt, ctx.client(), ids, MembershipChange::Remove);
}

// Empty both when no version was given and when the text does not parse. The check attached to
// --version refuses bad text earlier, so after normal argument parsing empty means the option was
// absent.
std::optional<DatasetVersionSelector> DatasetEpisodeListArgs::version() const {
  if (!version_text) return std::nullopt;
  auto v = parse_dataset_version(*version_text);
  if (!v) return std::nullopt;
  return *v;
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
  // The check runs during argument parsing, so a malformed version is refused before any request.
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
  // Works on a copy, because run is const and the cursor, include list and time range are
  // rewritten before sending.
  DatasetEpisodeListQuery q = query;
  // Both ends are parsed together, and a bad range is refused before the first request.
  auto window = records::parse_time_range(q.start, q.end);
  if (!window) return cli::refusal(window.error());
  // An empty --cursor counts as none, so the listing starts from the first page.
  q.cursor = cli::non_empty(q.cursor);
  // The three include flags live outside the query and reach the request only through this line.
  q.include = records::episode_include(include_recordings, include_creation_context, include_properties);
  q.start = std::move(window->first);
  q.end = std::move(window->second);

  const std::string ds = dataset_endpoint(dataset_id);
  std::optional<std::int64_t> number;
  const std::optional<DatasetVersionSelector> selector = version();
  if (selector && selector->kind == DatasetVersionSelector::Kind::Number) number = selector->number;
  // A draft is listed through its version number, which costs an extra request. Storing it in
  // `number` gives it the same path and failure messages as a version typed by hand.
  if (selector && selector->kind == DatasetVersionSelector::Kind::Draft) {
    auto draft = versions::draft_number(client, dataset_id);
    // The error here is already a finished outcome, so it is returned without further wrapping.
    if (!draft) return std::move(draft).error();
    number = *draft;
  }
  // Version 3 gives ".../versions/3/episodes". Without a version the path is ".../episodes", and
  // the server chooses which members to list.
  const std::string path = number ? fmt::format("{}/versions/{}/episodes", ds, *number) : ds + "/episodes";
  auto page = client.get_page<DatasetEpisodeListResponse>(path, q);
  if (!page) return episode_list_failure(page.error(), dataset_id, number);
  // Prints this one page together with its next cursor; further pages are not fetched here.
  return records::format_cursor_page(page->data.episodes, format.format, page->next_cursor);
}

}  // namespace datasets

QV_RECORD_INSTANTIATE(datasets::DatasetEpisode);
QV_JSON_INSTANTIATE(datasets::DatasetEpisodeListResponse);
QV_JSON_INSTANTIATE(std::vector<datasets::DatasetEpisode>);
// The query is only sent, so just its writer is instantiated. The JSON codec of a single episode
// is instantiated in episode_codec.cc.
QV_JSON_INSTANTIATE_WRITER(datasets::DatasetEpisodeListQuery);
