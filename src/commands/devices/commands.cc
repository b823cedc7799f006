#include "commands/devices/commands.h"

#include "api/client.h"
#include "cli/message.h"

namespace devices {

void DeviceDeleteArgs::declare(cli::Declare& d) {
  d.project_id(project_id);
  d.positional("DEVICE_NAME_OR_ID", device, "", cli::parse_non_blank);
}

cli::Outcome DeviceDeleteArgs::run(const cli::Context& ctx) const {
  const ProjectQuery query{cli::project_or_default(project_id, ctx)};
  auto r = ctx.client().delete_with_query(device_path(device), query);
  if (!r) return cli::failure_for("device", device, "Failed to delete device", r.error());
  return cli::confirmation("Device deleted: {}", device);
}

void DeviceGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.project_id(project_id);
  d.positional("DEVICE_NAME_OR_ID", device, "", cli::parse_non_blank);
}

cli::Outcome DeviceGetArgs::run(const cli::Context& ctx) const {
  const ProjectQuery query{cli::project_or_default(project_id, ctx)};
  auto r = ctx.client().get<Device>(device_path(device), query);
  if (!r) return cli::failure_for("device", device, "Failed to get device", r.error());
  return records::format_record(*r, format.format);
}

}  // namespace devices
