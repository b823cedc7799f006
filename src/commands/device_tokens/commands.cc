#include "commands/device_tokens/commands.h"

#include "api/client.h"
#include "api/url.h"
#include "cli/message.h"

namespace device_tokens {

void DeviceTokenIdArgs::declare(cli::Declare& d) { d.positional("DEVICE_TOKEN_ID", id, "", cli::parse_id); }

cli::Outcome DeviceTokenIdArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(device_token_endpoint(id));
  if (!r) return cli::failure_for("device token", id, "Failed to delete device token", r.error());
  return cli::confirmation("Device token deleted: {}", id);
}

void DeviceTokenGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("DEVICE_TOKEN_ID", id, "", cli::parse_id);
}

cli::Outcome DeviceTokenGetArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().get<DeviceToken>(device_token_endpoint(id));
  if (!r) return cli::failure_for("device token", id, "Failed to get device token", r.error());
  return records::format_record(*r, format.format);
}

}  // namespace device_tokens
