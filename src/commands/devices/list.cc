// `devices list`: the organization's devices, a page at a time.
#include "api/client.h"
#include "commands/devices/commands.h"

namespace devices {

void DeviceListArgs::declare(cli::Declare& d) {
  // Binds the options to the query struct itself, so parsed values go out without a mapping step.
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
  // Copied because this method is const and the resolved project has to be added.
  DeviceListQuery q = query;
  q.project_id = cli::project_or_default(project_id, ctx);
  auto r = ctx.client().get<std::vector<Device>>("/v1/devices", q);
  if (!r) return cli::failure("Failed to list devices", r.error());
  // Takes the requested limit beside the rows, as a page that is full gets a hint to use --offset.
  return records::format_offset_page(*r, format.format, q.limit);
}

}  // namespace devices
