// The `sessions` group: add, delete, edit, get, list, and the recordings subgroup.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/group.h"
#include "cli/kit.h"
#include "commands/sessions/records.h"

namespace sessions {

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

}  // namespace sessions

namespace cli {
std::unique_ptr<CommandGroup> make_sessions_group();
}
