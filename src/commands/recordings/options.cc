// The options of every `recordings` subcommand, as each declares them to the kit.
#include "commands/recordings/commands.h"

#include "properties/custom_properties.h"

namespace recordings {

// Binds the command line of each `recordings` subcommand to the fields of its argument struct,
// which run() reads once parsing has succeeded. Parsers attached to an option refuse bad values at
// that stage; an ID declared without one, as here, is taken as typed, even when empty.
void RecordingDeleteArgs::declare(cli::Declare& d) { d.positional("RECORDING_ID", id, ""); }

void RecordingGetArgs::declare(cli::Declare& d) {
  d.format(format);
  // Blank text is refused, but surrounding spaces are kept: " key " stays as it is.
  d.positional("RECORDING_ID_OR_KEY", id, "", cli::parse_non_blank);
}

void RecordingListArgs::declare(cli::Declare& d) {
  RecordingListQuery& q = query;
  d.format(format);
  // The handle is kept for the exclusion at the end, as are those for the device name and the
  // session options.
  auto device = d.text("--device-id", q.device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  auto name = d.text("--device-name", q.device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.text("--edge-site-id", q.edge_site_id, "EDGE_SITE_ID", "Edge site ID", cli::parse_id);
  d.timestamp("--end", q.end, "END", "End of data range (ISO 8601)");
  d.text("--import-status", q.import_status, "IMPORT_STATUS", "Import status", cli::parse_non_blank);
  d.limit(q.limit);
  d.text("--metadata-query", q.metadata_query, "METADATA_QUERY",
         "Only recordings whose metadata matches this query, e.g. key:value", cli::parse_non_blank);
  d.offset(q.offset, "Number of recordings to skip");
  d.text("--path", q.path, "PATH", "Recording file path", cli::parse_non_blank);
  d.project_id(project_id);
  auto session = d.text("--session-id", q.session_id, "SESSION_ID", "Session ID", cli::parse_id);
  auto key = d.text("--session-key", q.session_key, "SESSION_KEY", "Session key", cli::parse_non_blank);
  d.text("--site-id", q.site_id, "SITE_ID", "Primary site ID", cli::parse_id);
  d.sort_by(q.sort_by, "Sort field");
  d.sort_order(q.sort_order, "Sort order: asc or desc");
  d.timestamp("--start", q.start, "START", "Start of data range (ISO 8601)");
  d.text("--topic", q.topic, "TOPIC", "Only recordings containing this topic", cli::parse_non_blank);
  // Giving this flag at all rules out both device options, even as --without-device=false.
  d.flag("--without-device", without_device, "WITHOUT_DEVICE", "Only recordings without a device")
      .excludes(device)
      .excludes(name);
  d.flag("--without-session", without_session, "WITHOUT_SESSION", "Only recordings without a session")
      .excludes(session)
      .excludes(key);
}

void RecordingTransferArgs::declare(cli::Declare& d) { d.positional("RECORDING_ID", id, ""); }

}  // namespace recordings
