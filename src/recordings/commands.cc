/*
 * Implements deleting, fetching, listing and transferring recordings as commands over the
 * platform's HTTP API. Each argument type declares its options and, once they are parsed, its run
 * makes the request and turns the result into an outcome: a message, a formatted record or a page
 * of rows. Requests for a single recording build their path with one helper that encodes the
 * identifier. Listing and transfer keep their requests in free functions that take a client, so
 * these work without a command context.
 */
#include "recordings/commands.h"

#include <fmt/format.h>

#include "api/url.h"
#include "cli/groups.h"
#include "records/empty_request.h"
#include "recordings/scope.h"

namespace recordings {
namespace {

// Encoding keeps the identifier to one path segment: a slash in it would otherwise split the path
// and address something else.
std::string recording_path(const std::string& id) { return "/v1/recordings/" + url::encode_path_segment(id); }

}  // namespace

// Absent and empty metadata stay distinct in the cell: an unset optional prints null, an empty
// list prints [].
std::string Recording::metadata_cell(const std::optional<std::vector<MetadataRecord>>& metadata) {
  if (!metadata) return "null";
  json::Any list = json::Any::array();
  // Each braced pair becomes a member, so a record turns into an object with "name" and
  // "metadata"; the records keep their order, repeated names included.
  for (const MetadataRecord& m : *metadata) list.push_back(json::Any{{"name", m.name}, {"metadata", m.metadata}});
  return records::compact_json(list);
}

void RecordingDeleteArgs::declare(cli::Declare& d) { d.positional("RECORDING_ID", id, ""); }

cli::Outcome RecordingDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(recording_path(id));
  // The failure is tied to the id as typed, not in its encoded form, so the message shows what the
  // user entered.
  if (!r) return cli::failure_for("recording", id, "Failed to delete recording", r.error());
  return cli::Outcome::success({}, fmt::format("Recording deleted: {}\n", id));
}

void RecordingGetArgs::declare(cli::Declare& d) {
  d.format(format);
  // Takes a key as well as an ID, so it is checked for being non-blank and not with the ID parser
  // used by the options of the list command.
  d.positional("RECORDING_ID_OR_KEY", id, "", cli::parse_non_blank);
}

cli::Outcome RecordingGetArgs::run(const cli::Context& ctx) const {
  // Whether the text is an ID or a key isn't decided here; both go into the same path segment and
  // the server resolves them.
  auto r = ctx.client().get<Recording>(recording_path(id));
  if (!r) return cli::failure_for("recording", id, "Failed to get recording", r.error());
  return records::format_record(*r, format.format);
}

void RecordingListArgs::declare(cli::Declare& d) {
  d.format(format);
  // These handles, and the two for the session further down, are kept for the exclusions at the
  // end, so the options they name have to be declared before the --without flags.
  auto device = d.text("--device-id", device_id, "DEVICE_ID", "Device ID", cli::parse_id);
  auto name = d.text("--device-name", device_name, "DEVICE_NAME", "Device name", cli::parse_non_blank);
  d.text("--edge-site-id", edge_site_id, "EDGE_SITE_ID", "Edge site ID", cli::parse_id);
  d.timestamp("--end", end, "END", "End of data range (ISO 8601)");
  d.text("--import-status", import_status, "IMPORT_STATUS", "Import status", cli::parse_non_blank);
  d.limit(limit);
  d.text("--metadata-query", metadata_query, "METADATA_QUERY",
         "Only recordings whose metadata matches this query, e.g. key:value", cli::parse_non_blank);
  d.offset(offset, "Number of recordings to skip");
  d.text("--path", path, "PATH", "Recording file path", cli::parse_non_blank);
  d.project_id(project_id);
  auto session = d.text("--session-id", session_id, "SESSION_ID", "Session ID", cli::parse_id);
  auto key = d.text("--session-key", session_key, "SESSION_KEY", "Session key", cli::parse_non_blank);
  d.text("--site-id", site_id, "SITE_ID", "Primary site ID", cli::parse_id);
  d.text("--sort-by", sort_by, "SORT_BY", "Sort field", cli::parse_non_blank);
  d.text("--sort-order", sort_order, "SORT_ORDER", "Sort order: asc or desc", cli::parse_non_blank);
  d.timestamp("--start", start, "START", "Start of data range (ISO 8601)");
  d.text("--topic", topic, "TOPIC", "Only recordings containing this topic", cli::parse_non_blank);
  // Excluding both ways of naming a device here is what lets run give the flag precedence without
  // checking for a conflict.
  d.flag("--without-device", without_device, "WITHOUT_DEVICE", "Only recordings without a device")
      .excludes(device)
      .excludes(name);
  d.flag("--without-session", without_session, "WITHOUT_SESSION", "Only recordings without a session")
      .excludes(session)
      .excludes(key);
}

cli::Outcome RecordingListArgs::run(const cli::Context& ctx) const {
  // Resolves the project and the time range together, with the session key as an input. On failure
  // it already holds a finished outcome, which is returned as it is.
  auto scope = list_scope(ctx, project_id, session_key, start, end);
  if (!scope) return std::move(scope).error();
  RecordingListQuery q;
  // Project and times come from the resolved scope and not from the options, which may still be
  // unset or unparsed.
  q.project_id = std::move(scope->project_id);
  q.session_key = session_key.value_or("");
  q.start = std::move(scope->start);
  q.end = std::move(scope->end);
  q.limit = limit.value_or(cli::kDefaultListLimit);
  q.offset = offset.value_or(0);
  // One optional carries three cases: unset when no filter was given, set but empty for
  // --without-device, and set to the ID otherwise. Flattening it with value_or, as done for the
  // texts below, would merge the first two.
  q.device_id = without_device ? std::optional<std::string>("") : device_id;
  q.session_id = without_session ? std::optional<std::string>("") : session_id;
  q.device_name = device_name.value_or("");
  q.edge_site_id = edge_site_id.value_or("");
  q.import_status = import_status.value_or("");
  q.metadata_query = metadata_query.value_or("");
  q.path = path.value_or("");
  q.site_id = site_id.value_or("");
  q.sort_by = sort_by.value_or("");
  q.sort_order = sort_order.value_or("");
  q.topic = topic.value_or("");
  auto r = list_recordings(ctx.client(), q);
  if (!r) return cli::failure("Failed to list recordings", r.error());
  // Uses the limit from the query, so the default applies to the page as well when --limit was not
  // given.
  return records::format_offset_page(*r, format.format, q.limit);
}

void RecordingTransferArgs::declare(cli::Declare& d) { d.positional("RECORDING_ID", id, ""); }

cli::Outcome RecordingTransferArgs::run(const cli::Context& ctx) const {
  // The result is passed on unchecked, since transfer_outcome handles both success and failure.
  return transfer_outcome(id, transfer_recording(ctx.client(), id));
}

qv::Result<std::vector<Recording>, api::ApiError> list_recordings(const api::QuorvaneClient& client,
                                                                  const RecordingListQuery& query) {
  return client.get<std::vector<Recording>>("/v1/recordings", query);
}

qv::Result<TransferResponse, api::ApiError> transfer_recording(const api::QuorvaneClient& client,
                                                               const std::string& id) {
  // The suffix is added after encoding, so its slash remains a separator. The typed empty request
  // stands in for a body, as the call carries nothing beyond the id in its path.
  return client.post<TransferResponse>(recording_path(id) + "/import", records::EmptyRequest{});
}

// Turns a transfer result into a message; it makes no request itself, so it can be used with any
// result of that type. The id argument serves for failures and for replies without one of their
// own.
cli::Outcome transfer_outcome(const std::string& id, const qv::Result<TransferResponse, api::ApiError>& result) {
  if (!result) return cli::failure_for("recording", id, "Failed to transfer edge recording", result.error());
  // The reply's id and status are the server's: keep them from steering the terminal.
  const std::string shown = output::escape_terminal_text(result->id.value_or(id));
  // Without a status there is nothing to choose a label by, so an accepted request is reported
  // with the id alone.
  if (!result->import_status) return cli::Outcome::success({}, fmt::format("Transfer request accepted: {}\n", shown));
  const std::string& status = *result->import_status;
  // The fallback for a status not named below, which still appears in parentheses. "importing"
  // gives "Transfer request accepted: r1 (importStatus: importing)" for a recording r1.
  std::string_view label = "Recording transfer status";
  // Compared in raw form; escaping is applied to the printed copy only, so it can't affect which
  // label is chosen.
  if (status == "pending" || status == "importing") label = "Transfer request accepted";
  if (status == "complete") label = "Recording already available at its Primary Site";
  return cli::Outcome::success(
      {}, fmt::format("{}: {} (importStatus: {})\n", label, shown, output::escape_terminal_text(status)));
}

}  // namespace recordings

std::unique_ptr<cli::CommandGroup> cli::make_recordings_group() {
  using namespace recordings;
  // The argument types are the whole list of commands in this group, so a new command has to be
  // added here to be reachable through it.
  return cli::group<RecordingDeleteArgs, RecordingGetArgs, RecordingListArgs, RecordingTransferArgs>();
}
