// The `sessions` commands: list, get, add, edit and delete, their options, and the factory.
#include "commands/sessions/commands.h"

#include <fmt/core.h>
#include <utility>

#include "cli/message.h"
#include "output.h"
#include "properties/custom_properties.h"
#include "records/time_range.h"

namespace sessions {

// Declares the options of the session commands and runs them against the sessions endpoint. A
// declare method binds options to members and sets the rules between them; run then resolves the
// project, sends the request through the context's client and turns the result into an outcome.
// Commands on one session build their URL from session_path and project_query. Checks that need no
// server come first, property typing next, and the write last, so an early failure changes
// nothing.
cli::Outcome properties_refused(std::string_view label, const std::string& message) {
  return cli::failure_line("{}: {}", label, message);
}

// An omitted --project-id takes the default project. An explicit empty one bypasses it, and
// projectId is then left out of the URL.
ProjectQuery project_query(const std::optional<std::string>& project_id, const cli::Context& ctx) {
  return ProjectQuery{cli::project_or_default(project_id, ctx)};
}

// The confirmation repeats the session as the user typed it, not an id from the reply.
cli::Outcome SessionDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_with_query(session_path(session), project_query(project_id, ctx));
  if (!r) return cli::failure_for(kResource, session, "Failed to delete session", r.error());
  return cli::confirmation("Session deleted: {}", session);
}

void SessionAddArgs::declare(cli::Declare& d) {
  cli::Arg device = d.text("--device-id", device_id, "DEVICE_ID", "Device ID (required unless --recording-id is given)",
                           cli::parse_id);
  cli::Arg recordings = d.list("--recording-id", recording_id, "RECORDING_ID",
                               "Recording to add to the session; repeat for more. All must belong to one "
                               "device, which is used when --device-id is omitted",
                               cli::parse_id);
  // At least one of the two must be given, and both together are accepted.
  d.require_one_of("device", {device, recordings});
  d.text("--key", key, "KEY", "Session key, unique within the project (cannot start or end with whitespace)",
         cli::parse_new_key);
  d.project_id(project_id);
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
}

void SessionLookupArgs::declare(cli::Declare& d) {
  d.project_id(project_id);
  // The value is checked for blankness but not trimmed, because spaces can belong to a key: " s 1
  // " is looked up with its outer spaces.
  d.positional("SESSION_ID_OR_KEY", session, "", cli::parse_non_blank);
}

void SessionEditArgs::declare(cli::Declare& d) {
  d.project_id(project_id);
  d.positional("SESSION_ID_OR_KEY", session, "", cli::parse_non_blank);
  cli::Arg new_key =
      d.text("--key", key, "KEY", "New session key, unique within the project (cannot start or end with whitespace)",
             cli::parse_new_key);
  cli::Arg drop_key = d.plain_flag("--remove-key", remove_key, "Remove the existing session key");
  // Setting and removing the key in one edit would contradict each other, so the parser refuses
  // the pair. session_patch relies on this when it tests remove_key first.
  new_key.excludes(drop_key);
  cli::Arg set = d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  // A hyphen value is refused here, so "--remove-property -x" is an error, while --key accepts
  // "-K" as a new key.
  cli::Arg removed = d.list("--remove-property", remove_property, "REMOVE_PROPERTY",
                            "Remove a property assignment; repeat for more keys", cli::parse_non_blank)
                         .refuses_hyphen_values();
  // An edit without a change is refused while parsing, so run does not send an empty patch.
  d.require_one_of("change", {new_key, drop_key, set, removed});
}

void SessionListArgs::declare(cli::Declare& d) {
  // A reference into the member, so the parser writes straight into the query that run later
  // copies.
  SessionListQuery& q = query;
  d.format(format);
  d.limit(q.limit);
  d.offset(q.offset, "Number of items to skip before returning the results");
  d.text("--device-id", q.device_id, "DEVICE_ID", "Filter by device ID", cli::parse_id);
  d.text("--device-name", q.device_name, "DEVICE_NAME", "Filter by device name", cli::parse_non_blank);
  d.timestamp("--end", q.end, "END",
              "End of a time range the session's recordings must overlap (ISO 8601); give with --start");
  d.text("--key-matches", q.key_matches, "KEY_MATCHES", "Filter by a case-insensitive partial match on the session key",
         cli::parse_non_blank);
  d.project_id(project_id);
  // No parser is given, so an empty string is accepted. It stays distinct from an omitted option
  // and is sent as "query=".
  d.text("--query", q.query, "QUERY",
         "Filter by session custom properties, for example 'vehicle:car note:\"night run\"'");
  cli::Arg sort_by =
      d.sort_by(q.sort_by, "Field to sort sessions by: id, createdAt, or updatedAt (default: createdAt, newest first)");
  // An order without a field to sort by is refused by the parser.
  d.sort_order(q.sort_order, "Sort order for the --sort-by field: asc or desc (default: desc)").needs(sort_by);
  d.timestamp("--start", q.start, "START",
              "Start of a time range the session's recordings must overlap (ISO 8601); give with --end");
}

void SessionRecordingMutationArgs::declare(cli::Declare& d) {
  d.project_id(project_id);
  d.positional("SESSION", session, "", cli::parse_non_blank);
  d.positional("RECORDING", recording, "", cli::parse_non_blank);
}

cli::Outcome SessionListArgs::run(const cli::Context& ctx) const {
  // run is const, so the normalized times and the resolved project go into a copy.
  SessionListQuery q = query;
  // This is where --start and --end are required together, not in declare. A bare date is
  // completed: "2024-01-01" is sent as 2024-01-01T00:00:00Z.
  auto window = records::parse_time_range(q.start, q.end);
  if (!window) return cli::refusal(window.error());
  q.start = std::move(window->first);
  q.end = std::move(window->second);
  q.project_id = cli::project_or_default(project_id, ctx);
  auto r = ctx.client().get<std::vector<Session>>(kCollection, q);
  if (!r) return cli::failure("Failed to list sessions", r.error());
  // The limit goes along so that a full page can carry the paging hint: two rows at limit 2 get
  // it, two rows at limit 3 do not.
  return records::format_offset_page(*r, format.format, q.limit);
}

namespace {

// "Label:" padded to the block's value column.
void block_line(std::string& out, std::string_view label, std::string_view value) {
  // The longest label, "Project ID:", has 11 characters, so width 12 leaves one space after it.
  // The value is written as it is, so callers escape server text first.
  out += fmt::format("{:<12}{}\n", label, value);
}

// The detail block of `sessions get`, every server text made safe for the terminal.
cli::Outcome session_outcome(const Session& s) {
  using output::escape_terminal_text;
  std::string out;
  block_line(out, "ID:", escape_terminal_text(s.id));
  block_line(out, "Key:", escape_terminal_text(s.key));
  block_line(out, "Project ID:", escape_terminal_text(s.project_id));
  // Without a device the whole line is dropped, while a device with an empty name and id still
  // prints " ()".
  if (s.device) {
    block_line(out, "Device:",
               fmt::format("{} ({})", escape_terminal_text(s.device->name), escape_terminal_text(s.device->id)));
  }
  block_line(out, "Created At:", escape_terminal_text(s.created_at));
  block_line(out, "Updated At:", escape_terminal_text(s.updated_at));
  std::vector<std::string> ids;
  // The ids are collected raw, because terminal_safe_join does the escaping.
  for (const SessionRecording& r : s.recordings) ids.push_back(r.id);
  block_line(out, "Recordings:", s.recordings.empty() ? "(none)" : cli::terminal_safe_join(ids, ", "));
  // Absent properties drop the line, but an empty object prints "{}".
  if (s.properties) block_line(out, "Properties:", escape_terminal_text(s.properties_cell()));
  return cli::Outcome::success(std::move(out), {});
}

// The local part of an edit, before any request: the key change, and the property edits checked.
// The properties are left for the command to add.
qv::Result<PatchSessionRequest, std::string> session_patch(const SessionEditArgs& args) {
  if (auto refused = custom_properties::check_property_edits(args.property, args.remove_property)) {
    return qv::fail(std::move(*refused));
  }
  PatchSessionRequest patch;
  if (args.remove_key) {
    // Three states are needed: a key left alone is omitted from the body, a removed one is sent as
    // null, and a new one as a string. The emplace makes the outer value present with nothing
    // inside; assigning nullopt would read as no change.
    patch.key.emplace(std::nullopt);
  } else if (args.key) {
    patch.key.emplace(*args.key);
  }
  return patch;
}

}  // namespace

cli::Outcome SessionGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Session>(session_path(session), project_query(project_id, ctx));
  // A 404 about the session becomes "Session not found: ..." with the typed name. Other errors,
  // such as "project not found", follow the given label.
  if (!r) return cli::failure_for(kResource, session, "Failed to get session", r.error());
  return session_outcome(*r);
}

cli::Outcome SessionAddArgs::run(const cli::Context& ctx) const {
  constexpr std::string_view failed = "Failed to create session";
  // Without -p no definitions are requested. With it they are fetched before the post, so an
  // unknown key creates nothing.
  auto properties = custom_properties::properties(ctx.client(), kResource, property);
  if (!properties) return properties_refused(failed, properties.error());
  CreateSessionRequest request;
  request.device_id = device_id;
  // No --key becomes an empty string, which the request body leaves out.
  request.key = key.value_or("");
  request.project_id = cli::project_or_default(project_id, ctx);
  request.recording_ids = recording_id;
  request.properties = std::move(properties).value();
  auto created = ctx.client().post<CreateSessionResponse>(kCollection, request);
  if (!created) return cli::failure(failed, created.error());
  std::string err = cli::message("Session created: {}", created->id);
  if (!created->key.empty()) err += cli::message("Session key: {}", created->key);
  return cli::Outcome::success({}, std::move(err));
}

cli::Outcome SessionEditArgs::run(const cli::Context& ctx) const {
  // Runs before any request, so setting and removing the same property costs no round trip.
  auto patch = session_patch(*this);
  if (!patch) return cli::refusal(patch.error());
  constexpr std::string_view failed = "Failed to edit session";
  auto properties = custom_properties::properties(ctx.client(), kResource, property);
  if (!properties) return properties_refused(failed, properties.error());
  patch->properties = std::move(properties).value();
  // Must follow the assignment above, which would overwrite the removals. Each removed key becomes
  // a null entry: "b:2" with "a" removed gives {"a":null,"b":2}.
  custom_properties::remove_properties(patch->properties, remove_property);
  auto edited = ctx.client().patch<Session>(session_path(session), project_query(project_id, ctx), *patch);
  if (!edited) return cli::failure_for(kResource, session, failed, edited.error());
  std::string err = cli::message("Session updated: {}", edited->id);
  // The key lines report what was asked for, while the id above comes from the reply.
  if (remove_key) {
    err += "Session key removed\n";
  } else if (key) {
    err += cli::message("Session key: {}", *key);
  }
  return cli::Outcome::success({}, std::move(err));
}

}  // namespace sessions

std::unique_ptr<cli::CommandGroup> cli::make_sessions_group() {
  using namespace sessions;
  // The recordings entry is a nested group with its own add, list and remove.
  return cli::group<SessionAddArgs, SessionDeleteArgs, SessionEditArgs, SessionGetArgs, SessionListArgs,
                    SessionRecordingsCommand>();
}

QV_JSON_INSTANTIATE_WRITER(sessions::SessionListQuery);
