// The event-types commands: their parsed arguments and what each does against the platform.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "cli/outcome.h"
#include "event_types/args.h"
#include "output.h"

namespace event_types {

struct EventTypeAddArgs {
  std::optional<std::string> color;
  std::vector<cli::EventTypeCustomPropertyArg> custom_property;
  std::string name;
};

struct EventTypeIdArgs {
  std::string event_type_id;
};

struct EventTypeEditArgs {
  std::string event_type_id;
  bool clear_custom_properties = false;
  std::optional<std::string> color;
  std::vector<cli::EventTypeCustomPropertyArg> custom_property;
  std::optional<std::string> name;
};

struct EventTypeGetArgs {
  output::Format format = output::Format::table;
  std::string event_type_id;
};

struct EventTypeListArgs {
  output::Format format = output::Format::table;
};

cli::Outcome add_event_type(const api::QuorvaneClient& client, const EventTypeAddArgs& args);
cli::Outcome get_event_type(const api::QuorvaneClient& client, const EventTypeGetArgs& args);
cli::Outcome edit_event_type(const api::QuorvaneClient& client, const EventTypeEditArgs& args);
cli::Outcome delete_event_type(const api::QuorvaneClient& client, const EventTypeIdArgs& args);
cli::Outcome list_event_types(const api::QuorvaneClient& client, const EventTypeListArgs& args);

// "Event type not found: {id}" with exit code 1.
cli::Outcome event_type_not_found(std::string_view id);

}  // namespace event_types
