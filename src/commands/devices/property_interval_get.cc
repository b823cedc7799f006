// `devices property-intervals get`: one interval of a device's property.
#include "api/client.h"
#include "api/url.h"
#include "cli/message.h"
#include "commands/devices/property_intervals_commands.h"

namespace property_intervals {

void DevicePropertyIntervalGetArgs::declare(cli::Declare& d) {
  d.format(format);
  d.positional("DEVICE", device, "Device name or ID", cli::parse_non_blank);
  d.positional("INTERVAL_ID", id, "Property time interval ID", cli::parse_id);
  d.project_id(project_id);
}

cli::Outcome DevicePropertyIntervalGetArgs::run(const cli::Context& ctx) const {
  const ProjectQuery query{cli::project_or_default(project_id, ctx)};
  const std::string path = intervals_path(device) + "/" + url::encode_path_segment(id);
  auto r = ctx.client().get<PropertyTimeInterval>(path, query);
  if (r) return records::format_record(*r, format.format);
  const api::ApiError& e = r.error();
  // A bare not-found names no resource: the interval is the nearer guess.
  if (!e.is_bare_not_found() && e.is_not_found_for("device")) {
    return cli::failure_line("Device not found: {}", device);
  }
  return cli::failure_for("property time interval", id, "Failed to get property time interval", e);
}

}  // namespace property_intervals
