// The `sessions` group: add, delete, edit, get, list, and the recordings subgroup.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/group.h"
#include "cli/kit.h"
#include "commands/sessions/records.h"

namespace sessions {

// The collection's path, and the resource's name in failure lines.
inline constexpr std::string_view kCollection = "/v1/sessions";
inline constexpr std::string_view kResource = "session";

// The query of GET /v1/sessions: keys in byte order; `limit` always, `query` whenever given.
struct SessionListQuery {
  std::string device_id;
  std::string device_name;
  std::string end;
  std::string key_matches;
  std::int64_t limit = cli::kDefaultListLimit;
  std::int64_t offset = 0;
  std::string project_id;
  std::optional<std::string> query;  // present and empty: sent as "query="
  std::string sort_by;
  std::string sort_order;
  std::string start;

  static constexpr auto json_fields() {
    using Q = SessionListQuery;
    return json::request_record<Q>(
        "SessionListQuery", json::field("deviceId", &Q::device_id), json::field("deviceName", &Q::device_name),
        json::field("end", &Q::end), json::field("keyMatches", &Q::key_matches), json::field("limit", &Q::limit),
        json::field("offset", &Q::offset), json::field("projectId", &Q::project_id), json::field("query", &Q::query),
        json::field("sortBy", &Q::sort_by), json::field("sortOrder", &Q::sort_order), json::field("start", &Q::start));
  }
};

struct SessionAddArgs {
  static constexpr cli::CommandInfo command{"add", "Create a session"};
  std::optional<std::string> device_id;
  std::vector<std::string> recording_id;
  std::optional<std::string> key;
  std::optional<std::string> project_id;
  std::vector<std::string> property;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// One session by id or key (get, delete, and the recordings list).
struct SessionLookupArgs {
  std::optional<std::string> project_id;
  std::string session;
  void declare(cli::Declare& d);
};

struct SessionDeleteArgs : SessionLookupArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete a session"};
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SessionEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Change a session's key or custom properties"};
  std::optional<std::string> project_id;
  std::string session;
  std::optional<std::string> key;
  bool remove_key = false;
  std::vector<std::string> property;
  std::vector<std::string> remove_property;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SessionGetArgs : SessionLookupArgs {
  static constexpr cli::CommandInfo command{"get", "Get a session by ID or key"};
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SessionListArgs : cli::QueryArgs<SessionListQuery> {
  static constexpr cli::CommandInfo command{"list", "List sessions in your organization"};
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SessionRecordingListArgs : SessionLookupArgs {
  static constexpr cli::CommandInfo command{"list", "List recording IDs in a session"};
  cli::Outcome run(const cli::Context& ctx) const;
};

// One recording moved into or out of one session.
struct SessionRecordingMutationArgs {
  std::optional<std::string> project_id;
  std::string session;
  std::string recording;
  void declare(cli::Declare& d);
};

struct SessionRecordingAddArgs : SessionRecordingMutationArgs {
  static constexpr cli::CommandInfo command{"add", "Assign a recording to a session"};
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SessionRecordingRemoveArgs : SessionRecordingMutationArgs {
  static constexpr cli::CommandInfo command{"remove", "Remove a recording from a session"};
  cli::Outcome run(const cli::Context& ctx) const;
};

struct SessionRecordingsCommand {
  static constexpr cli::CommandInfo command{"recordings", "List, add, or remove recordings in a session"};
  using subcommands = cli::subcommands<SessionRecordingAddArgs, SessionRecordingListArgs, SessionRecordingRemoveArgs>;
};

// The failure line of properties that could not be typed, after `label`.
cli::Outcome properties_refused(std::string_view label, const std::string& message);

// The query of a request on one session: the project given or the default one.
ProjectQuery project_query(const std::optional<std::string>& project_id, const cli::Context& ctx);

}  // namespace sessions

namespace cli {
std::unique_ptr<CommandGroup> make_sessions_group();
}

// The writer of the list query, compiled once in commands.cc.
QV_JSON_EXTERN_WRITER(sessions::SessionListQuery);
