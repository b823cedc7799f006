// The `event-types` group: add, delete, edit, get and list, each an argument type run by the kit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/kit.h"
#include "event_types/args.h"

namespace event_types {

// The tests fill these structs by position, so a reordered or inserted field changes what their
// braces mean.
struct EventTypeAddArgs {
  static constexpr cli::CommandInfo command{"add", "Create an event type"};
  std::optional<std::string> color;
  std::vector<cli::EventTypeCustomPropertyArg> custom_property;
  std::optional<std::string> name;  // required
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventTypeIdArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete an event type that has no events"};
  // Goes into the request path, and is repeated in the result line.
  std::string event_type_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventTypeEditArgs {
  static constexpr cli::CommandInfo command{
      "edit", "Edit an event type's name, color, or custom properties"};
  std::string event_type_id;
  // Needed because an empty `custom_property` only means that none were given; this flag asks for
  // the stored list to be emptied.
  bool clear_custom_properties = false;
  // Left unset, color and name stay out of the request; with no property change either, the edit
  // is refused.
  std::optional<std::string> color;
  std::vector<cli::EventTypeCustomPropertyArg> custom_property;
  std::optional<std::string> name;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventTypeGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get an event type"};
  // Decides more than the layout: for JSON the custom property ids are shown as they are, without
  // the extra request for their keys.
  cli::FormatArgs format;
  std::string event_type_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct EventTypeListArgs {
  static constexpr cli::CommandInfo command{"list", "List event types"};
  // Handed to the same key lookup as in get, made once for the whole list.
  cli::FormatArgs format;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace event_types
