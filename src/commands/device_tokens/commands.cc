#include "commands/device_tokens/commands.h"

#include "api/client.h"
#include "api/url.h"
#include "cli/message.h"

namespace device_tokens {
namespace {

constexpr std::string_view kCollection = "/v1/device-tokens";

}  // namespace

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

void DeviceTokenListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--device-id", device_id, "DEVICE_ID", "Only list tokens for this device", cli::parse_id);
}

cli::Outcome DeviceTokenListArgs::run(const cli::Context& ctx) const {
  auto r = list_device_tokens(ctx.client(), DeviceTokenListQuery{device_id});
  if (!r) return cli::failure("Failed to list device tokens", r.error());
  return records::format_output(*r, format.format);
}

qv::Result<std::vector<DeviceToken>, api::ApiError> list_device_tokens(const api::QuorvaneClient& client,
                                                                       const DeviceTokenListQuery& query) {
  return client.get<std::vector<DeviceToken>>(kCollection, query);
}

}  // namespace device_tokens
