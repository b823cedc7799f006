// `devices add`: a device created with its typed custom properties.
#include <fmt/core.h>

#include "api/client.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/devices/commands.h"
#include "properties/custom_properties.h"

namespace devices {

// The name is marked required, so the parser refuses a command without it; run() dereferences the
// optional on that ground.
void DeviceAddArgs::declare(cli::Declare& d) {
  d.text("--name", name, "NAME", "Name of the device (required)").required();
  d.project_id(project_id);
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
}

cli::Outcome DeviceAddArgs::run(const cli::Context& ctx) const {
  // A name of blanks passes the parser and is stopped here, before a request is sent. Other names
  // go out untrimmed.
  if (name && cli::is_blank(*name)) return cli::empty_refusal("--name");
  constexpr std::string_view failed = "Failed to create device";
  // Typing comes before the POST, so an unknown key or a bad value creates no device.
  auto properties = custom_properties::properties(ctx.client(), "device", property);
  if (!properties) return cli::failure_line("{}: {}", failed, properties.error());
  DeviceRequest request;
  request.name = *name;
  request.project_id = cli::project_or_default(project_id, ctx);
  request.properties = std::move(properties).value();
  auto created = ctx.client().post<DeviceResponse>("/v1/devices", request);
  if (!created) return cli::failure(failed, created.error());
  return cli::confirmation("Device created: {}", created->id);
}

}  // namespace devices
