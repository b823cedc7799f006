// `devices property-intervals`: get, list and update of a device's property time intervals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "commands/devices/property_intervals.h"

namespace property_intervals {

// Declares the argument records of the get, list and update commands and the group that joins them
// under property-intervals. In each, declare ties flags to the members and run, being const, reads
// them to make the request. Parsing has to come first, because run counts on the required members
// being set.
struct DevicePropertyIntervalGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get one property time interval"};
  cli::FormatArgs format;
  std::string device;
  std::string id;
  std::optional<std::string> project_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The query, format and project members come from the base, so just the device is added here.
struct DevicePropertyIntervalListArgs : cli::QueryArgs<ListQuery> {
  static constexpr cli::CommandInfo command{"list", "List the values a device's custom properties held and when"};
  std::string device;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DevicePropertyIntervalUpdateArgs {
  static constexpr cli::CommandInfo command{
      "update", "Record the value a custom property held over a past time range",
      "Record the value a device custom property held over a past time range, or that it had no "
      "value.\n\nExisting intervals that overlap the range are split, trimmed, or removed. To change "
      "a property's current value, use `devices edit --property`."};
  std::string device;
  std::optional<std::string> end;
  // run dereferences this without a check, relying on the required flag set in declare.
  std::optional<std::string> key;
  std::optional<std::string> project_id;
  std::optional<std::string> start;
  // When true, value is empty, since the two flags exclude each other.
  bool unset = false;
  std::vector<std::string> value;
  // Exactly one of --unset and --value.
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The group has no run of its own; it lists the three commands it offers.
struct DevicePropertyIntervalsCommand {
  static constexpr cli::CommandInfo command{
      "property-intervals", "List, get, or update the values a device's custom properties held over time"};
  using subcommands =
      cli::subcommands<DevicePropertyIntervalGetArgs, DevicePropertyIntervalListArgs, DevicePropertyIntervalUpdateArgs>;
};

}  // namespace property_intervals
