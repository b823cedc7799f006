// The options of every `sessions` subcommand, as each declares them to the kit.
#include "commands/sessions/commands.h"

#include "properties/custom_properties.h"

namespace sessions {

// Binds command-line options and positionals to the fields that the commands' run methods later
// read. Each declare passes a field together with its help text and, where the text needs
// checking, a parser. Some declarations return a handle, which is kept so that rules across
// options can name it; an option must therefore be declared before a rule refers to it.
void SessionAddArgs::declare(cli::Declare& d) {
  cli::Arg device = d.text("--device-id", device_id, "DEVICE_ID", "Device ID (required unless --recording-id is given)",
                           cli::parse_id);
  cli::Arg recordings = d.list("--recording-id", recording_id, "RECORDING_ID",
                               "Recording to add to the session; repeat for more. All must belong to one "
                               "device, which is used when --device-id is omitted",
                               cli::parse_id);
  d.require_one_of("device", {device, recordings});
  d.text("--key", key, "KEY", "Session key, unique within the project (cannot start or end with whitespace)",
         cli::parse_new_key);
  d.project_id(project_id);
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
}

void SessionLookupArgs::declare(cli::Declare& d) {
  d.project_id(project_id);
  // A key is accepted as well as an id, so the text is checked with parse_non_blank and not
  // parse_id.
  d.positional("SESSION_ID_OR_KEY", session, "", cli::parse_non_blank);
}

void SessionEditArgs::declare(cli::Declare& d) {
  d.project_id(project_id);
  d.positional("SESSION_ID_OR_KEY", session, "", cli::parse_non_blank);
  cli::Arg new_key =
      d.text("--key", key, "KEY", "New session key, unique within the project (cannot start or end with whitespace)",
             cli::parse_new_key);
  cli::Arg drop_key = d.plain_flag("--remove-key", remove_key, "Remove the existing session key");
  // session_patch tests remove_key first, so without this rule a --key given beside --remove-key
  // would be silently dropped.
  new_key.excludes(drop_key);
  cli::Arg set = d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  cli::Arg removed = d.list("--remove-property", remove_property, "REMOVE_PROPERTY",
                            "Remove a property assignment; repeat for more keys", cli::parse_non_blank)
                         .refuses_hyphen_values();
  // --remove-key alone is enough: it sets the patch's key to an empty inner value, which is sent
  // as null.
  d.require_one_of("change", {new_key, drop_key, set, removed});
}

void SessionListArgs::declare(cli::Declare& d) {
  // Filters bind straight to the query that run copies and sends; run then replaces start, end and
  // project_id in its copy.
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
  // Bound to the command's own field, since run fills the query's project through
  // project_or_default.
  d.project_id(project_id);
  d.text("--query", q.query, "QUERY",
         "Filter by session custom properties, for example 'vehicle:car note:\"night run\"'");
  cli::Arg sort_by =
      d.sort_by(q.sort_by, "Field to sort sessions by: id, createdAt, or updatedAt (default: createdAt, newest first)");
  // --sort-order asc on its own is refused, although the help names a default sort field.
  d.sort_order(q.sort_order, "Sort order for the --sort-by field: asc or desc (default: desc)").needs(sort_by);
  d.timestamp("--start", q.start, "START",
              "Start of a time range the session's recordings must overlap (ISO 8601); give with --end");
}

// Adding and removing take the same arguments; patch_session_recordings picks the direction from
// its add flag.
void SessionRecordingMutationArgs::declare(cli::Declare& d) {
  d.project_id(project_id);
  d.positional("SESSION", session, "", cli::parse_non_blank);
  d.positional("RECORDING", recording, "", cli::parse_non_blank);
}

}  // namespace sessions
