// The events commands: their parsed arguments and what each does against the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "base/result.h"
#include "cli/outcome.h"
#include "events/events.h"
#include "output.h"

namespace events {

struct EventAddArgs {
  std::optional<std::string> project_id;
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::string end;
  std::optional<std::string> event_type_id;
  std::vector<std::string> metadata;
  std::vector<std::string> property;
  std::string start;
};

struct EventIdArgs {
  std::string event_id;
};

struct EventEditArgs {
  std::string event_id;
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::optional<std::string> event_type_id;
  bool remove_event_type = false;
  std::vector<std::string> metadata;
  bool clear_metadata = false;
  std::vector<std::string> property;
  std::vector<std::string> remove_property;
};

struct EventGetArgs {
  output::Format format = output::Format::table;
  std::string event_id;
};

struct EventListArgs {
  output::Format format = output::Format::table;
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
};

inline constexpr std::int64_t kDefaultListLimit = 50;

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

// The subcommands; `default_project_id` is the runtime's (empty when none).
cli::Outcome list_events(const api::QuorvaneClient& client, const EventListArgs& args,
                         std::string_view default_project_id);
cli::Outcome add_event(const api::QuorvaneClient& client, const EventAddArgs& args,
                       std::string_view default_project_id);
cli::Outcome get_event(const api::QuorvaneClient& client, const EventGetArgs& args);
cli::Outcome edit_event(const api::QuorvaneClient& client, const EventEditArgs& args);
cli::Outcome delete_event(const api::QuorvaneClient& client, const EventIdArgs& args);

}  // namespace events
