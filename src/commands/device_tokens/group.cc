// The `device-tokens` command group as the kit builds it from its subcommand types.
#include "commands/device_tokens/commands.h"

std::unique_ptr<cli::CommandGroup> cli::make_device_tokens_group() {
  using namespace device_tokens;
  return cli::group<DeviceTokenAddArgs, DeviceTokenIdArgs, DeviceTokenEditArgs, DeviceTokenGetArgs,
                    DeviceTokenListArgs>();
}
