// `device-tokens list`: the tokens, all of them or a device's.
#include "api/client.h"
#include "commands/device_tokens/commands.h"

namespace device_tokens {

// Takes an optional device filter, fetches the matching tokens with one GET and prints them in the
// chosen format. run builds the query and reports errors, and list_device_tokens makes the call.
void DeviceTokenListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--device-id", device_id, "DEVICE_ID", "Only list tokens for this device", cli::parse_id);
}

cli::Outcome DeviceTokenListArgs::run(const cli::Context& ctx) const {
  // An unset device_id adds no parameter, so the request is plain GET /v1/device-tokens.
  auto r = list_device_tokens(ctx.client(), DeviceTokenListQuery{device_id});
  if (!r) return cli::failure("Failed to list device tokens", r.error());
  return records::format_output(*r, format.format);
}

qv::Result<std::vector<DeviceToken>, api::ApiError> list_device_tokens(const api::QuorvaneClient& client,
                                                                       const DeviceTokenListQuery& query) {
  return client.get<std::vector<DeviceToken>>("/v1/device-tokens", query);
}

}  // namespace device_tokens
