// The `recordings` commands: list, get, delete and transfer, the group's requests and its factory.
#include "commands/recordings/commands.h"

#include "api/url.h"
#include "cli/list_scope.h"
#include "cli/message.h"
#include "properties/custom_properties.h"
#include "records/requests.h"

namespace recordings {

// Turns parsed `recordings` arguments into platform requests, and the replies into command
// outcomes. The kit has declare() bind the options to an argument struct's fields, and run() then
// reads those fields, sends the request and formats the result, returning early with a failure
// outcome when a step fails. Requests for a single recording build their path here, where the ID
// is encoded as one segment: a/b goes out as a%2Fb and cannot add a path level.
std::string recording_path(const std::string& id) { return "/v1/recordings/" + url::encode_path_segment(id); }

cli::Outcome RecordingDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(recording_path(id));
  // The ID is passed along with the error so that a not-found reply can be reported as "Recording
  // not found: gone" instead of the general failure text.
  if (!r) return cli::failure_for("recording", id, "Failed to delete recording", r.error());
  return cli::confirmation("Recording deleted: {}", id);
}

cli::Outcome RecordingGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<Recording>(recording_path(id));
  if (!r) return cli::failure_for("recording", id, "Failed to get recording", r.error());
  return records::format_record(*r, format.format);
}

void RecordingDeleteArgs::declare(cli::Declare& d) { d.positional("RECORDING_ID", id, ""); }

void RecordingGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("RECORDING_ID_OR_KEY", id, "", cli::parse_non_blank);
}

// Most options write straight into the query. The project ID and the two flags land in fields of
// their own, because run() has to work them into the query afterwards.
void RecordingListArgs::declare(cli::Declare& d) {
  RecordingListQuery& q = query;
  d.format(format);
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
  // This flag and --device-id both decide deviceId, so the parser refuses the pair; otherwise
  // run() would overwrite the given ID with an empty one. The handles kept above exist for these
  // exclusions.
  d.flag("--without-device", without_device, "WITHOUT_DEVICE", "Only recordings without a device")
      .excludes(device)
      .excludes(name);
  d.flag("--without-session", without_session, "WITHOUT_SESSION", "Only recordings without a session")
      .excludes(session)
      .excludes(key);
}

void RecordingTransferArgs::declare(cli::Declare& d) { d.positional("RECORDING_ID", id, ""); }

cli::Outcome RecordingListArgs::run(const cli::Context& ctx) const {
  // Gives a separate query with the project scope settled, so the parsed arguments stay as they
  // were. A scope error ends the command before any request.
  auto q = cli::scoped_query(ctx, project_id, query);
  if (!q) return std::move(q).error();
  // Assigning "" differs from leaving the optional unset: `--without-device` sends
  // deviceId=&limit=50, whereas an unset one would drop the filter and list recordings of every
  // device.
  if (without_device) q->device_id = "";
  if (without_session) q->session_id = "";
  auto r = list_recordings(ctx.client(), *q);
  if (!r) return cli::failure("Failed to list recordings", r.error());
  // The limit lets the formatter recognise a full page: 2 records at limit 2 bring the --offset
  // hint, 2 at limit 3 do not.
  return records::format_offset_page(*r, format.format, q->limit);
}

cli::Outcome RecordingTransferArgs::run(const cli::Context& ctx) const {
  return transfer_outcome(id, transfer_recording(ctx.client(), id));
}

cli::Outcome transfer_outcome(const std::string& id, const qv::Result<TransferResponse, api::ApiError>& result) {
  if (!result) return cli::failure_for("recording", id, "Failed to transfer edge recording", result.error());
  // The reply's id and status are the server's: the confirmation keeps them from steering the terminal.
  const std::string& shown = result->id ? *result->id : id;
  // A reply without a status still counts as accepted. This return must stay ahead of the
  // dereference below.
  if (!result->import_status) return cli::confirmation("Transfer request accepted: {}", shown);
  const std::string& status = *result->import_status;
  // Fallback label for a status matched by neither test below. The comparison is exact, so
  // "failed", "" and "Complete " all keep it and show the server's own word.
  std::string_view label = "Recording transfer status";
  if (status == "pending" || status == "importing") label = "Transfer request accepted";
  if (status == "complete") label = "Recording already available at its Primary Site";
  return cli::confirmation("{}: {} (importStatus: {})", label, shown, status);
}

qv::Result<std::vector<Recording>, api::ApiError> list_recordings(const api::QuorvaneClient& client,
                                                                  const RecordingListQuery& query) {
  return client.get<std::vector<Recording>>("/v1/recordings", query);
}

qv::Result<TransferResponse, api::ApiError> transfer_recording(const api::QuorvaneClient& client,
                                                               const std::string& id) {
  // The suffix is joined after the ID is encoded, so its slash stays a separator.
  return client.post<TransferResponse>(recording_path(id) + "/import", records::EmptyRequest{});
}

}  // namespace recordings

std::unique_ptr<cli::CommandGroup> cli::make_recordings_group() {
  using namespace recordings;
  return cli::group<RecordingDeleteArgs, RecordingGetArgs, RecordingListArgs, RecordingTransferArgs>();
}

QV_JSON_INSTANTIATE_WRITER(recordings::RecordingListQuery);
