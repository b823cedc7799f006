// The `event-types` group: add, delete, edit, get and list, each an argument type run by the kit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/kit.h"
#include "commands/event_types/custom_property_arg.h"
#include "commands/event_types/records.h"

namespace event_types {

// The resource's name in failure lines.
inline constexpr std::string_view kResource = "event type";

struct EventTypeAddArgs {
  static constexpr cli::CommandInfo command{"add", "Create an event type"};
  CreateEventTypeRequest request;  // name (required) and color; the properties are set when run
  std::vector<cli::EventTypeCustomPropertyArg> custom_property;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventTypeIdArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete an event type that has no events"};
  std::string event_type_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventTypeEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Edit an event type's name, color, or custom properties"};
  std::string event_type_id;
  bool clear_custom_properties = false;
  EditEventTypeRequest request;  // name and color; the properties are set when run
  std::vector<cli::EventTypeCustomPropertyArg> custom_property;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventTypeGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get an event type"};
  cli::FormatArgs format;
  std::string event_type_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventTypeListArgs {
  static constexpr cli::CommandInfo command{"list", "List event types"};
  cli::FormatArgs format;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace event_types

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_event_types_group();

}  // namespace cli
