// The `devices` group: add, delete, edit, get, list, and the property-intervals subgroup.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/kit.h"
#include "commands/devices/records.h"

namespace devices {

struct DeviceAddArgs {
  static constexpr cli::CommandInfo command{"add", "Add a device for your organization"};
  std::optional<std::string> name;
  std::optional<std::string> project_id;
  std::vector<std::string> property;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DeviceDeleteArgs {
  static constexpr cli::CommandInfo command{
      "delete", "Delete a device",
      "Delete a device. The API refuses to delete a device that still has associated data; delete "
      "that data first."};
  std::optional<std::string> project_id;
  std::string device;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The changes of an edit. The settings fill the body straight; the name stays apart, as an
// explicit empty one is refused rather than left out.
struct DeviceUpdateArgs {
  std::optional<std::string> name;
  std::optional<std::string> project_id;
  std::vector<std::string> property;
  std::vector<std::string> remove_property;
  DeviceRequest settings;  // enabled, remote access, retention and auto-delete as given
  void declare(cli::Declare& d);
  // Whether a device setting is changed (the properties are counted apart).
  bool changes_settings() const;
  // The body of the edit, its properties typed through the platform; or what ends the edit
  // before it is sent (a blank name, conflicting property edits, a failed lookup, no change).
  qv::Result<DeviceRequest, cli::Outcome> request(const cli::Context& ctx) const;
};

struct DeviceEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Edit a device"};
  DeviceUpdateArgs update;
  std::string id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DeviceGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get a device by name or ID"};
  cli::FormatArgs format;
  std::optional<std::string> project_id;
  std::string device;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DeviceListArgs : cli::QueryArgs<DeviceListQuery> {
  static constexpr cli::CommandInfo command{"list", "List devices registered to your organization"};
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace devices

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_devices_group();

}  // namespace cli
