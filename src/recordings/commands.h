// The `recordings` group: list, get, delete and transfer, each an argument type run by the kit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/error.h"
#include "cli/kit.h"
#include "recordings/records.h"

namespace recordings {

// This type has no cli::FormatArgs member, unlike get and list, so the command offers no choice of
// output format.
struct RecordingDeleteArgs {
  static constexpr cli::CommandInfo command{
      "delete", "Delete a recording from your organization",
      "Delete a recording and its data. For recordings imported from an Edge Site, only the imported "
      "data is removed: the edge copy and session membership remain. Use `recordings transfer "
      "RECORDING_ID` to restore its data."};
  std::string id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct RecordingGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get a recording by ID or key"};
  cli::FormatArgs format;
  // Takes either form the help text names, the recording's ID or its key, in one field.
  std::string id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The filters are optional so that a flag not given differs from one given as an empty text.
// RecordingListQuery keeps that difference only for the device and session IDs; in its other text
// fields an empty value means the key is not sent.
struct RecordingListArgs {
  static constexpr cli::CommandInfo command{"list", "List recordings"};
  cli::FormatArgs format;
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> edge_site_id;
  std::optional<std::string> end;
  std::optional<std::string> import_status;
  // Stays unset when the user gives none; RecordingListQuery starts from cli::kDefaultListLimit.
  std::optional<std::int64_t> limit;
  std::optional<std::string> metadata_query;
  std::optional<std::int64_t> offset;
  std::optional<std::string> path;
  // The difference between absent and empty matters here: list_scope takes the default project for
  // an absent value, while an explicit empty one bypasses it. A session key together with an empty
  // project is refused.
  std::optional<std::string> project_id;
  std::optional<std::string> session_id;
  std::optional<std::string> session_key;
  std::optional<std::string> site_id;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_order;
  std::optional<std::string> start;
  std::optional<std::string> topic;
  // The query has no key of its own for this flag or the next; what it has for "no device" or "no
  // session" is an empty deviceId or sessionId.
  bool without_device = false;
  bool without_session = false;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct RecordingTransferArgs {
  static constexpr cli::CommandInfo command{
      "transfer", "Request transfer of a recording from its Edge Site to its configured Primary Site"};
  std::string id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The query of GET /v1/recordings, keys in this order; an absent deviceId or sessionId is left
// out, an empty one asks for recordings without a device or session.
struct RecordingListQuery {
  // Must stay optional: its field below carries no omit flag, so an empty text is sent as an empty
  // deviceId, which differs from sending no deviceId.
  std::optional<std::string> device_id;
  std::string device_name;
  std::string edge_site_id;
  std::string end;
  std::string import_status;
  // Written without an omit flag, so the limit is sent even when it equals the default or is zero.
  std::int64_t limit = cli::kDefaultListLimit;
  std::string metadata_query;
  // Zero is the start of the list and is left out of the query; 50 would be sent as offset.
  std::int64_t offset = 0;
  std::string path;
  std::string project_id;
  std::optional<std::string> session_id;
  std::string session_key;
  std::string site_id;
  std::string sort_by;
  std::string sort_order;
  std::string start;
  std::string topic;

  // The order of the fields here is the order of the keys in the query. "edgeSite.id" and
  // "site.id" are single flat keys with a dot in the name, not nested objects. A query with
  // device_id set to "" and the rest at its defaults holds just two keys, an empty deviceId and
  // limit.
  static constexpr auto json_fields() {
    using Q = RecordingListQuery;
    constexpr unsigned e = json::omit_empty;
    return json::record<Q>(
        "RecordingListQuery", json::field("deviceId", &Q::device_id),
        json::field("deviceName", &Q::device_name, e), json::field("edgeSite.id", &Q::edge_site_id, e),
        json::field("end", &Q::end, e), json::field("importStatus", &Q::import_status, e),
        json::field("limit", &Q::limit), json::field("metadataQuery", &Q::metadata_query, e),
        json::field("offset", &Q::offset, json::omit_zero), json::field("path", &Q::path, e),
        json::field("projectId", &Q::project_id, e), json::field("sessionId", &Q::session_id),
        json::field("sessionKey", &Q::session_key, e), json::field("site.id", &Q::site_id, e),
        json::field("sortBy", &Q::sort_by, e), json::field("sortOrder", &Q::sort_order, e),
        json::field("start", &Q::start, e), json::field("topic", &Q::topic, e));
  }
};

// GET /v1/recordings with the query.
qv::Result<std::vector<Recording>, api::ApiError> list_recordings(const api::QuorvaneClient& client,
                                                                  const RecordingListQuery& query);
// POST /v1/recordings/{id}/import with an empty JSON object.
qv::Result<TransferResponse, api::ApiError> transfer_recording(const api::QuorvaneClient& client,
                                                               const std::string& id);
// The confirmation (or failure) of a transfer request for the ID the user gave.
cli::Outcome transfer_outcome(const std::string& id, const qv::Result<TransferResponse, api::ApiError>& result);

}  // namespace recordings
