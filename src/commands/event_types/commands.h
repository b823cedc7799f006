// The `event-types` group: add, delete, edit, get and list, each an argument type run by the kit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "base/result.h"
#include "cli/kit.h"
#include "cli/values.h"
#include "commands/event_types/records.h"
#include "output.h"

namespace cli {

// The parsed value of one `event-types --custom-property ID[:required]`.
struct EventTypeCustomPropertyArg {
  std::string id;  // trimmed, never blank
  bool required = false;
  bool operator==(const EventTypeCustomPropertyArg&) const = default;
};

// One ":required" suffix is taken off the raw bytes, before trimming, so "a:required " keeps it in
// the id; the rest is trimmed and must not be empty.
ValueResult<EventTypeCustomPropertyArg> parse_event_type_custom_property(std::string_view raw);

}  // namespace cli

namespace event_types {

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

// The entries of the --custom-property values, in command-line order, without keys.
std::vector<EventTypeCustomProperty> custom_properties(const std::vector<cli::EventTypeCustomPropertyArg>& args);

// Fills in the keys by which tables and CSV show the attached properties: one GET of the
// event-scoped definitions, only when some type has a property and `format` shows keys (the last
// definition of an id wins; an id without one keeps no key). A failure leaves every key absent.
qv::Result<void, api::ApiError> resolve_custom_property_keys(const api::QuorvaneClient& client,
                                                             std::vector<EventType>& types, output::Format format);

// The rendered outcome, with the warning of a failed lookup appended to its standard error.
cli::Outcome with_lookup_warning(cli::Outcome outcome, const qv::Result<void, api::ApiError>& lookup);

}  // namespace event_types

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_event_types_group();

}  // namespace cli
