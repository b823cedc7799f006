// The `episodes` handlers add, delete, edit, get and list, their options, and the group's factory.
#include "commands/episodes/commands.h"

#include <fmt/core.h>

#include "api/text.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/episodes/edit_bulk.h"
#include "commands/episodes/versions.h"
#include "output.h"
#include "properties/custom_properties.h"
#include "records/records.h"
#include "records/time_range.h"

namespace episodes {
namespace {

// The list handler compares the parsed ids with this before sending anything, so 50 ids go out and
// 51 are refused locally. The help text of --exact-recording-ids spells the number out by hand, so
// the two must change together.
constexpr std::size_t kMaxExactRecordingIds = 50;

// The episode to create from the add options: the window checked, recordings and event copied,
// no properties yet.
qv::Result<EpisodeInput, std::string> episode_input(const EpisodeAddArgs& args) {
  // The window comes before the project lookup and the properties, so a lone --start or an
  // unreadable time is refused without a request.
  auto window = parse_time_range(args.start, args.end);
  if (!window) return qv::fail(std::move(window).error());
  EpisodeInput input;
  input.event_id = args.event_id;
  input.recordings = args.recording_id;
  input.start_time = std::move(window->first);
  input.end_time = std::move(window->second);
  return input;
}

}  // namespace

namespace edit {
namespace {

// The local checks of an edit, in order (a change is given, properties, recordings, start, end),
// and the patch they allow, still without its typed properties.
qv::Result<EpisodePatch, std::string> episode_patch(const EpisodeEditArgs& args) {
  // A version is a condition on the edit and not a change, so it is left out of this test:
  // `--applies-to-version 3` alone gives "Nothing to update".
  if (args.property.empty() && args.remove_property.empty() && args.add_recording_id.empty() &&
      args.remove_recording_id.empty() && !args.start && !args.end) {
    return qv::fail(std::string(cli::kNothingToUpdate));
  }
  // This pass works on the assignments as typed, without the property definitions, so a malformed
  // pair or a key both set and removed costs no request. Typing the values is left to `run`.
  if (auto refused = custom_properties::check_property_edits(args.property, args.remove_property)) {
    return qv::fail(std::move(*refused));
  }
  // Ids are compared exactly, so R and r count as two recordings. The outer loop follows the added
  // ids: adding r1, r2 and removing r2, r1 reports r1.
  for (const auto& added : args.add_recording_id) {
    for (const auto& removed : args.remove_recording_id) {
      if (added == removed) {
        return qv::fail(fmt::format("cannot add and remove recording {} in the same edit", added));
      }
    }
  }
  EpisodePatch patch;
  patch.applies_to_version = args.applies_to_version;
  // Left unset, `recordings` stays out of the body, so an edit of the times or properties says
  // nothing about the member recordings.
  if (!args.add_recording_id.empty() || !args.remove_recording_id.empty()) {
    patch.recordings = RecordingChanges{args.add_recording_id, args.remove_recording_id};
  }
  // Unlike the window of add and list, either time may be given alone. An empty string stands for
  // one not given, and start is read first, so two bad times report the start.
  auto times = records::parse_times(args.start.value_or(""), args.end.value_or(""));
  if (!times) return qv::fail(std::move(times).error());
  patch.start_time = std::move(times->first);
  patch.end_time = std::move(times->second);
  return patch;
}

// The edit's own not-found answer: a bare 404, or any error reading "one or more episodes were
// not found" (the platform sends that text with other statuses too).
bool is_episode_not_found(const api::ApiError& error) {
  // The text must match as a whole, whatever its ASCII case. A 404 reading "episode not found"
  // meets neither condition and is reported as an ordinary failure with its text.
  return error.is_bare_not_found() || api::ascii_iequals(error.text(), "one or more episodes were not found");
}

}  // namespace

std::string edit_failure(const api::ApiError& error, std::string_view episode_id, bool applies_to_version_given) {
  const std::string id = cli::terminal_safe(episode_id);
  // Not-found is decided before the conflict, so a 400 with the platform's not-found text gives
  // this message even when a version was asked for.
  if (is_episode_not_found(error)) return fmt::format("Episode not found: {}\n", id);
  const std::string text = cli::terminal_safe(error.text());
  // Without --applies-to-version a conflict prints its text alone. The id in the hint goes through
  // shell_positional first because the line is a command meant to be pasted back into a shell.
  if (cli::is_conflict(error) && applies_to_version_given) {
    return fmt::format("Failed to edit episode: {}\nRun quorvane episodes get {} to see its latest version.\n", text,
                       cli::terminal_safe(output::shell_positional(episode_id)));
  }
  return fmt::format("Failed to edit episode: {}\n", text);
}

}  // namespace edit

void EpisodeAddArgs::declare(cli::Declare& d) {
  auto end_arg =
      d.timestamp("--end", end, "END",
                  "End of the episode window (ISO 8601); give with --start (default: the end of its recordings)");
  auto event = d.text("--event-id", event_id, "EVENT_ID",
                      "Event whose time range and device's completed recordings form the episode "
                      "(cannot be combined with --start or --end)",
                      cli::parse_id);
  d.project_id(project_id,
               "Project ID (required; defaults to QUORVANE_DEFAULT_PROJECT_ID, then saved "
               "default_project_id; cannot be empty)");
  auto recordings = d.list("--recording-id", recording_id, "RECORDING_ID",
                           "Recording in the episode; repeat to add more (required unless "
                           "--event-id is given)",
                           cli::parse_id);
  auto start_arg =
      d.timestamp("--start", start, "START",
                  "Start of the episode window (ISO 8601); give with --end (default: the start of its recordings)");
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  // Declaring the removed option lets the parse succeed, so `run` can answer with a pointer to
  // --property; hidden keeps it out of the help and the shell completion.
  d.text("--metadata", metadata, "METADATA",
         "Accepted only to point scripts that still pass the removed flag at `--property`")
      .hidden();
  // One of the two sources must be given, so --start and --end alone are refused. The next line
  // bars --event-id from joining recordings or either end of the window, which leaves the window
  // to --recording-id.
  d.require_one_of("source", {event, recordings});
  event.excludes(recordings).excludes(start_arg).excludes(end_arg);
}

// The checks run from cheapest to dearest: the removed option, the window, the project, then the
// properties, which may fetch definitions, and last the POST. Moving the properties up would send
// a request for input that is refused locally.
cli::Outcome EpisodeAddArgs::run(const cli::Context& ctx) const {
  // Presence alone decides, whatever the value, and it comes first, so bad times given with
  // --metadata still get this message.
  if (metadata) {
    return cli::Outcome::failure("--metadata is no longer supported; set episode custom properties with --property\n");
  }
  auto input = episode_input(*this);
  if (!input) return cli::refusal(input.error());
  // An explicit empty `--project-id=` is refused here even when a default project is saved, since
  // creating needs a project.
  auto required = cli::required_project(project_id, ctx, "creating an episode");
  if (!required) return std::move(required).error();
  const std::string& project = *required;
  // The definitions are fetched when there are assignments to type; an add without -p sends the
  // POST alone. With count defined as a number, `count:4.2e1` becomes 42.
  auto properties = custom_properties::properties(ctx.client(), "episode", property);
  if (!properties) {
    return cli::failure_line("Failed to create episode: {}", properties.error());
  }
  // The properties must be in place before the input is moved into the request below.
  input->properties = std::move(properties).value();

  CreateEpisodesRequest request{project, {}};
  request.episodes.push_back(std::move(input).value());
  auto reply = ctx.client().post<CreateEpisodesResponse>("/v1/episodes", request);
  // Naming the project as the resource turns a bare 404 into "Project not found: p"; other errors
  // keep their own text after the failure prefix.
  if (!reply) return cli::failure_for("project", project, "Failed to create episode", reply.error());
  // A successful reply can still hold an empty array, and `front()` on an empty vector is
  // undefined.
  if (reply->episodes.empty()) {
    return cli::Outcome::failure("Failed to create episode: the API returned no episode\n");
  }
  const CreatedEpisode& first = reply->episodes.front();
  // Both answers are confirmations with exit code 0: finding an existing match counts as success,
  // and the wording alone tells them apart.
  if (first.created) return cli::confirmation("Episode created: {}", first.id);
  return cli::confirmation("Episode already exists: {}", first.id);
}

// No parser is passed, so the id is used as typed, spaces included, whereas edit trims its id
// through parse_id.
void EpisodeIdArgs::declare(cli::Declare& d) { d.positional("EPISODE_ID", episode_id, ""); }

cli::Outcome EpisodeIdArgs::run(const cli::Context& ctx) const {
  auto deleted = ctx.client().delete_(episode_endpoint(episode_id));
  if (!deleted) {
    return cli::failure_for("episode", episode_id, "Failed to delete episode", deleted.error());
  }
  return cli::confirmation("Episode deleted: {}", episode_id);
}

void EpisodeEditArgs::declare(cli::Declare& d) {
  d.positional("EPISODE_ID", episode_id, "", cli::parse_id);
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  // A property key needs to be non-blank but is not trimmed, so " k" keeps its space, while the
  // recording ids below go through parse_id and lose theirs.
  d.list("--remove-property", remove_property, "REMOVE_PROPERTY", "Remove a property assignment; repeat for more keys",
         cli::parse_non_blank)
      .refuses_hyphen_values();
  d.i32("--applies-to-version", applies_to_version, "APPLIES_TO_VERSION", "Require this current episode version", 1)
      .refuses_hyphen_values();
  // Blank times are refused at parse time because episode_patch uses an empty string for a time
  // not given; `--start ""` would otherwise count as a change and send none.
  d.text("--start", start, "START", "New start of the episode window (ISO 8601)", cli::parse_non_blank);
  d.text("--end", end, "END", "New end of the episode window (ISO 8601)", cli::parse_non_blank);
  d.list("--add-recording-id", add_recording_id, "ADD_RECORDING_ID", "Add a recording; repeat for more IDs",
         cli::parse_id)
      .refuses_hyphen_values();
  d.list("--remove-recording-id", remove_recording_id, "REMOVE_RECORDING_ID", "Remove a recording; repeat for more IDs",
         cli::parse_id)
      .refuses_hyphen_values();
}

cli::Outcome EpisodeEditArgs::run(const cli::Context& ctx) const {
  auto patch = edit::episode_patch(*this);
  if (!patch) return cli::refusal(patch.error());
  auto properties = custom_properties::properties(ctx.client(), "episode", property);
  if (!properties) {
    return cli::failure_line("Failed to edit episode: {}", properties.error());
  }
  patch->properties = std::move(properties).value();
  // Removals go in after the typed properties because the assignment above replaces the whole
  // value; done earlier, they would be lost. A removed key k is sent as `"k":null`.
  custom_properties::remove_properties(patch->properties, remove_property);

  auto edited = ctx.client().patch<Episode>(episode_endpoint(episode_id), api::Query{}, *patch);
  if (!edited) {
    // The edit builds its own message instead of using failure_for because its not-found rule also
    // accepts the platform's "one or more episodes" text.
    return cli::Outcome::failure(edit::edit_failure(edited.error(), episode_id, applies_to_version.has_value()));
  }
  return cli::confirmation("Episode updated: {} (version {})", edited->id, edited->version);
}

void EpisodeGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("EPISODE_ID", episode_id, "");
  d.flag("--include-recordings", include_recordings, "INCLUDE_RECORDINGS",
         "Include the member recordings of the episode")
      .shows_default("false");
  d.flag("--include-properties", include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)")
      .shows_default("false");
  d.i32("--version", version, "VERSION", "Episode version to read (default: latest)", 1).refuses_hyphen_values();
}

cli::Outcome EpisodeGetArgs::run(const cli::Context& ctx) const {
  EpisodeGetQuery query;
  query.version = version;
  // The middle argument asks for the creation context, which get does not offer.
  query.include = episode_include(include_recordings, false, include_properties);
  auto episode = ctx.client().get<Episode>(episode_endpoint(episode_id), query);
  if (!episode) {
    return cli::failure_for("episode", episode_id, "Failed to get episode", episode.error());
  }
  return records::format_record(*episode, format.format);
}

void EpisodeListArgs::declare(cli::Declare& d) {
  EpisodeListQuery& q = query;
  d.format(format);
  d.timestamp("--end", q.end, "END",
              "End of a time range the episode's window must overlap (ISO 8601); give with --start");
  d.comma_list("--exact-recording-ids", exact_recording_ids, "EXACT_RECORDING_IDS",
               "Filter to episodes whose recordings are exactly these display IDs; comma-separated "
               "(maximum 50)",
               cli::parse_id);
  // No default is shown because leaving the flag out means no filter, which differs from `=false`:
  // that sends hasMissingRecordings=false.
  d.flag("--has-missing-recordings", q.has_missing_recordings, "HAS_MISSING_RECORDINGS",
         "Filter to episodes with, or without, recordings that are no longer available");
  d.flag("--include-creation-context", include_creation_context, "INCLUDE_CREATION_CONTEXT",
         "Include each episode's creation context: the selection or search that produced it")
      .shows_default("false");
  d.flag("--include-recordings", include_recordings, "INCLUDE_RECORDINGS",
         "Include the member recordings of each episode")
      .shows_default("false");
  d.limit(q.limit);
  d.cursor(q.cursor);
  d.project_id(project_id);
  d.text("--recording-id", q.recording_id, "RECORDING_ID", "Filter to episodes containing this recording display ID",
         cli::parse_id);
  // The value is not checked against the fields named in the help, so an unknown one such as
  // startedAt is passed on.
  d.sort_by(q.sort_by, "Field to sort episodes by: createdAt, startTime, or endTime (default: createdAt)");
  d.sort_order(q.sort_order);
  d.timestamp("--start", q.start, "START",
              "Start of a time range the episode's window must overlap (ISO 8601); give with --end");
  d.flag("--include-properties", include_properties, "INCLUDE_PROPERTIES",
         "Include episode custom properties (requires API access to episode properties)")
      .shows_default("false");
  d.text("--properties-query", q.properties_query, "PROPERTIES_QUERY",
         "Filter by episode custom properties, for example 'weather:rain note:\"night run\"' "
         "(requires API access to episode properties)");
}

cli::Outcome EpisodeListArgs::run(const cli::Context& ctx) const {
  EpisodeListQuery q = query;
  auto window = parse_time_range(q.start, q.end);
  if (!window) return cli::refusal(window.error());
  if (exact_recording_ids.size() > kMaxExactRecordingIds) {
    return cli::refusal(fmt::format("--exact-recording-ids accepts at most {} IDs", kMaxExactRecordingIds));
  }
  // A blank cursor parses to an empty string and is unset here, so the key is left out and the
  // listing starts at the first page. An empty --properties-query gets no such step and is sent as
  // `propertiesQuery=`.
  q.cursor = cli::non_empty(q.cursor);
  q.start = std::move(window->first);
  q.end = std::move(window->second);
  q.exact_recording_ids = records::join(exact_recording_ids, ",");
  q.include = episode_include(include_recordings, include_creation_context, include_properties);
  // Unlike add, listing works without a project: with no default the key is left out, and an
  // explicit `--project-id=` drops a saved default.
  q.project_id = cli::project_or_default(project_id, ctx);

  auto page = ctx.client().get_page<EpisodeListResponse>("/v1/episodes", q);
  // The plain failure is used here, so a 404 about the project keeps the platform's text instead
  // of becoming a not-found line.
  if (!page) return cli::failure("Failed to list episodes", page.error());
  return records::format_cursor_page(page->data.episodes, format.format, page->next_cursor);
}

}  // namespace episodes

namespace cli {

std::unique_ptr<CommandGroup> make_episodes_group() {
  using namespace episodes;
  return group<EpisodeAddArgs, EpisodeIdArgs, EpisodeEditArgs, EpisodeBulkEditArgs, EpisodeGetArgs, EpisodeListArgs,
               EpisodeVersionsCommand>();
}

}  // namespace cli
