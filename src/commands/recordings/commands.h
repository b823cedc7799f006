// The `recordings` group: list, get, delete and transfer, each an argument type run by the kit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/error.h"
#include "cli/kit.h"
#include "commands/recordings/records.h"

namespace recordings {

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
  std::string id;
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
  std::optional<std::string> device_id;
  std::string device_name;
  std::string edge_site_id;
  std::string end;
  std::string import_status;
  std::int64_t limit = cli::kDefaultListLimit;
  std::string metadata_query;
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

  static constexpr auto json_fields() {
    using Q = RecordingListQuery;
    return json::request_record<Q>(
        "RecordingListQuery", json::field("deviceId", &Q::device_id), json::field("deviceName", &Q::device_name),
        json::field("edgeSite.id", &Q::edge_site_id), json::field("end", &Q::end),
        json::field("importStatus", &Q::import_status), json::field("limit", &Q::limit),
        json::field("metadataQuery", &Q::metadata_query), json::field("offset", &Q::offset),
        json::field("path", &Q::path), json::field("projectId", &Q::project_id),
        json::field("sessionId", &Q::session_id), json::field("sessionKey", &Q::session_key),
        json::field("site.id", &Q::site_id), json::field("sortBy", &Q::sort_by),
        json::field("sortOrder", &Q::sort_order), json::field("start", &Q::start), json::field("topic", &Q::topic));
  }
};

struct RecordingListArgs : cli::QueryArgs<RecordingListQuery> {
  static constexpr cli::CommandInfo command{"list", "List recordings"};
  bool without_device = false;   // sends an empty deviceId
  bool without_session = false;  // sends an empty sessionId
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// "/v1/recordings/" and the id as one percent-encoded segment.
std::string recording_path(const std::string& id);

// GET /v1/recordings with the query.
qv::Result<std::vector<Recording>, api::ApiError> list_recordings(const api::QuorvaneClient& client,
                                                                  const RecordingListQuery& query);
// POST /v1/recordings/{id}/import with an empty JSON object.
qv::Result<TransferResponse, api::ApiError> transfer_recording(const api::QuorvaneClient& client,
                                                               const std::string& id);
// The confirmation (or failure) of a transfer request for the ID the user gave.
cli::Outcome transfer_outcome(const std::string& id, const qv::Result<TransferResponse, api::ApiError>& result);

}  // namespace recordings

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_recordings_group();

}  // namespace cli

// The query's writer, compiled once in commands.cc.
QV_JSON_EXTERN_WRITER(recordings::RecordingListQuery);
