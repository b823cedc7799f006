// `device-tokens edit`: a token enabled or disabled.
#include "api/client.h"
#include "cli/message.h"
#include "commands/device_tokens/commands.h"

namespace device_tokens {

// Takes a token id and the wanted state, sends them as a PATCH and confirms with the state and id
// found in the reply. run handles the messages, while edit_device_token holds the path and the
// verb.
void DeviceTokenEditArgs::declare(cli::Declare& d) {
  d.positional("DEVICE_TOKEN_ID", id, "", cli::parse_id);
  // Being required, a missing flag is refused in parsing, so run's value_or(true) does not decide
  // for the user.
  d.flag("--enabled", enabled, "ENABLED", "Enable the token, or disable it with --enabled=false").required();
}

cli::Outcome DeviceTokenEditArgs::run(const cli::Context& ctx) const {
  auto r = edit_device_token(ctx.client(), id, EditDeviceTokenRequest{enabled.value_or(true)});
  if (!r) return cli::failure_for("device token", id, "Failed to edit device token", r.error());
  return cli::confirmation("Device token {}: {}", r->enabled ? "enabled" : "disabled", r->id);
}

qv::Result<DeviceToken, api::ApiError> edit_device_token(const api::QuorvaneClient& client, const std::string& id,
                                                         const EditDeviceTokenRequest& request) {
  return client.patch<DeviceToken>(device_token_endpoint(id), api::Query{}, request);
}

}  // namespace device_tokens
