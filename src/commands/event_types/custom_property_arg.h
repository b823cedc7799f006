// The parsed value of one `event-types --custom-property ID[:required]`.
#pragma once

#include <string>
#include <string_view>

#include "cli/values.h"

namespace cli {

struct EventTypeCustomPropertyArg {
  std::string id;  // trimmed, never blank
  bool required = false;
  bool operator==(const EventTypeCustomPropertyArg&) const = default;
};

// One ":required" suffix is taken off the raw bytes, before trimming, so "a:required " keeps it in
// the id; the rest is trimmed and must not be empty.
ValueResult<EventTypeCustomPropertyArg> parse_event_type_custom_property(std::string_view raw);

}  // namespace cli
