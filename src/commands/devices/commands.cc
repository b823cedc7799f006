#include "commands/devices/commands.h"

#include <fmt/core.h>

#include "api/client.h"
#include "cli/message.h"
#include "output.h"

namespace devices {
namespace {

constexpr std::string_view kCollection = "/v1/devices";

}  // namespace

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

void DeviceListArgs::declare(cli::Declare& d) {
  DeviceListQuery& q = query;
  d.format(format);
  d.limit(q.limit);
  d.offset(q.offset, "Number of items to skip before returning the results");
  d.project_id(project_id);
  d.text("--query", q.query, "QUERY",
         "Filter by device custom properties, for example 'properties.location:sf properties.model:*'");
  d.sort_by(q.sort_by, "Field to sort devices by: id, name, or a custom property key prefixed with properties.");
  d.sort_order(q.sort_order);
}

cli::Outcome DeviceListArgs::run(const cli::Context& ctx) const {
  DeviceListQuery q = query;
  q.project_id = cli::project_or_default(project_id, ctx);
  auto r = ctx.client().get<std::vector<Device>>(kCollection, q);
  if (!r) return cli::failure("Failed to list devices", r.error());
  return records::format_offset_page(*r, format.format, q.limit);
}

}  // namespace devices
