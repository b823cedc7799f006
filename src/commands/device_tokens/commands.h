// The `device-tokens` group: add (showing the new secret once), delete, edit, get and list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/kit.h"
#include "commands/device_tokens/records.h"

namespace device_tokens {

struct DeviceTokenAddArgs {
  static constexpr cli::CommandInfo command{
      "add", "Create a device token",
      "Create a device token. The token's secret is printed in the output and is not shown again."};
  cli::FormatArgs format;
  std::optional<std::string> device_id;
  std::optional<bool> enabled;
  std::optional<bool> preapproved;
  std::optional<std::string> project_id;
  void declare(cli::Declare& d);
  // With a device the project is the device's: no default project, so no project-scope line.
  void adjust_scope(cli::ProjectScope& scope) const;
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DeviceTokenIdArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete a device token"};
  std::string id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DeviceTokenEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Enable or disable a device token"};
  std::string id;
  std::optional<bool> enabled;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DeviceTokenGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get a device token"};
  cli::FormatArgs format;
  std::string id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct DeviceTokenListArgs {
  static constexpr cli::CommandInfo command{"list", "List device tokens"};
  cli::FormatArgs format;
  std::optional<std::string> device_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The project of a create: --project-id when given (even empty), else the default project, but
// never the default with a device.
std::string add_project_id(const DeviceTokenAddArgs& args, const std::string& default_project_id);

}  // namespace device_tokens

namespace cli {

// The group, for its row of the registry.
std::unique_ptr<CommandGroup> make_device_tokens_group();

}  // namespace cli
