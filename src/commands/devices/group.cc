// The `devices` command group as the kit builds it from its subcommand types.
#include "commands/devices/commands.h"
#include "commands/devices/property_intervals_commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_devices_group() {
  using namespace devices;
  return cli::group<DeviceAddArgs, DeviceDeleteArgs, DeviceEditArgs, DeviceGetArgs, DeviceListArgs,
                    property_intervals::DevicePropertyIntervalsCommand>();
}
