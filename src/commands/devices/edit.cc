// `devices edit`: the settings, the name and the property changes of one device.
#include <fmt/core.h>

#include "api/client.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/devices/commands.h"
#include "properties/custom_properties.h"

namespace devices {
namespace {

cli::Outcome properties_refused(std::string_view label, const std::string& message) {
  return cli::failure_line("{}: {}", label, message);
}

}  // namespace

cli::Outcome DeviceEditArgs::run(const cli::Context& ctx) const {
  const DeviceUpdateArgs& u = update;
  if (u.name && cli::is_blank(*u.name)) return cli::empty_refusal("--name");
  if (auto refused = custom_properties::check_property_edits(u.property, u.remove_property)) {
    return cli::refusal(*refused);
  }
  constexpr std::string_view failed = "Failed to edit device";
  auto properties = custom_properties::properties(ctx.client(), "device", u.property);
  if (!properties) return properties_refused(failed, properties.error());
  DeviceRequest request = u.settings;
  request.properties = std::move(properties).value();
  custom_properties::remove_properties(request.properties, u.remove_property);
  if (!u.changes_settings() && !request.properties) return cli::nothing_to_update();
  const ProjectQuery query{cli::project_or_default(u.project_id, ctx)};
  request.name = u.name.value_or("");
  auto edited = ctx.client().patch<DeviceResponse>(device_path(id), query, request);
  if (!edited) return cli::failure(failed, edited.error());
  return cli::confirmation("Device updated: {}", edited->name);
}

}  // namespace devices
