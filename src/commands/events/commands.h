// The `events` group: add, delete, edit, get and list, each an argument type run by the kit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "commands/events/records.h"

namespace events {

// The create options fill the body straight; `run` reads the times, the metadata, the properties
// and the project into a copy.
struct EventAddArgs {
  static constexpr cli::CommandInfo command{"add", "Add an event"};
  std::optional<std::string> project_id;
  CreateEventRequest request;  // device, end and start (both required), event type as typed
  std::vector<std::string> metadata;
  std::vector<std::string> property;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventIdArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete an event"};
  std::string event_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Edit an event's time range, event type, metadata, or properties"};
  std::string event_id;
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::optional<std::string> event_type_id;
  bool remove_event_type = false;
  std::vector<std::string> metadata;
  bool clear_metadata = false;
  std::vector<std::string> property;
  std::vector<std::string> remove_property;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get an event"};
  cli::FormatArgs format;
  std::string event_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventListArgs : cli::QueryArgs<EventListQuery> {
  static constexpr cli::CommandInfo command{"list", "List events"};
  std::vector<std::string> query_field;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace events

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_events_group();

}  // namespace cli
