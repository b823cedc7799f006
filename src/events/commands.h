// The `events` group: add, delete, edit, get and list, each an argument type run by the kit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "base/result.h"
#include "cli/kit.h"
#include "events/events.h"

namespace events {

inline constexpr std::string_view kPropertyHelp =
    "Custom property colon-separated key/value pair; repeat a multi-enum key to set its full list "
    "of values";

struct EventAddArgs {
  static constexpr cli::CommandInfo command{"add", "Add an event"};
  std::optional<std::string> project_id;
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> end;  // required
  std::optional<std::string> event_type_id;
  std::vector<std::string> metadata;
  std::vector<std::string> property;
  std::optional<std::string> start;  // required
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
  static constexpr cli::CommandInfo command{
      "edit", "Edit an event's time range, event type, metadata, or properties"};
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

struct EventListArgs {
  static constexpr cli::CommandInfo command{"list", "List events"};
  cli::FormatArgs format;
  std::optional<std::string> created_after;
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> end;
  std::optional<std::string> event_id;
  std::optional<std::string> event_type_id;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::optional<std::string> project_id;
  std::optional<std::string> query;
  std::vector<std::string> query_field;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_order;
  std::optional<std::string> start;
  std::optional<std::string> updated_after;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};


// The four list times in the order created after, end, start, updated after: RFC 3339 texts, empty
// for an absent or empty option; the first that fails gives its error.
struct ListTimes {
  std::string created_after;
  std::string end;
  std::string start;
  std::string updated_after;
};
qv::Result<ListTimes, std::string> list_times(const EventListArgs& args);

// The query pairs of a list in their fixed order, empty values left out.
api::Query list_query(const EventListArgs& args, const ListTimes& times,
                      std::string_view project_id);

// The create body without properties (end, metadata and start checked in that order).
qv::Result<CreateEventRequest, std::string> create_event_request(const EventAddArgs& args,
                                                                  std::string project_id);

// The patch without properties, or "Nothing to update" and the other local refusals.
qv::Result<EventPatch, std::string> event_patch(const EventEditArgs& args);

}  // namespace events
