// The options of `devices edit` and the body they make: the settings, the name and the property changes.
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/devices/commands.h"
#include "properties/custom_properties.h"

namespace devices {

// The setting options write straight into the request struct that request() copies, while the
// name, properties and removals are held back for checks.
void DeviceUpdateArgs::declare(cli::Declare& d) {
  d.text("--name", name, "NAME", "Name of the device");
  d.project_id(project_id);
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  // A blank key is refused at parse time, and so is a value that starts with a hyphen.
  d.list("--remove-property", remove_property, "REMOVE_PROPERTY", "Remove a property assignment; repeat for more keys",
         cli::parse_non_blank)
      .refuses_hyphen_values();
  d.flag("--enabled", settings.enabled, "ENABLED",
         "Enable or disable the device; a disabled device can't upload recordings");
  d.flag("--remote-access-enabled", settings.remote_access_enabled, "REMOTE_ACCESS_ENABLED",
         "Allow or block new remote access sessions to the device");
  // Takes whole numbers from 0 up: `-1` and `1.5` are refused, and 0 is a value to send, not an
  // absence.
  d.u64("--retain-recordings-seconds", settings.retain_recordings_seconds, "SECONDS",
        "How long Wrenby on the device keeps the recordings it creates, in seconds; 0 keeps them "
        "indefinitely")
      .refuses_hyphen_values();
  d.flag("--auto-delete-after-import", settings.auto_delete_after_import, "AUTO_DELETE_AFTER_IMPORT",
         "Have Wrenby on the device delete recordings once they are uploaded and accepted for import");
}

bool DeviceUpdateArgs::changes_settings() const {
  const DeviceRequest& s = settings;
  // Optionals convert by presence, so a false flag or a zero still counts.
  return name || s.enabled || s.remote_access_enabled || s.retain_recordings_seconds || s.auto_delete_after_import;
}

qv::Result<DeviceRequest, cli::Outcome> DeviceUpdateArgs::request(const cli::Context& ctx) const {
  // An explicit blank must stop here, since further down an empty name stands for no change.
  if (name && cli::is_blank(*name)) return qv::fail(cli::empty_refusal("--name"));
  if (auto refused = custom_properties::check_property_edits(property, remove_property)) {
    return qv::fail(cli::refusal(*refused));
  }
  auto properties = custom_properties::properties(ctx.client(), "device", property);
  if (!properties) return qv::fail(cli::failure_line("{}: {}", "Failed to edit device", properties.error()));
  DeviceRequest request = settings;
  request.properties = std::move(properties).value();
  // With `-p n:-0 --remove-property x` the properties become n as -0.0 and x as null.
  custom_properties::remove_properties(request.properties, remove_property);
  // Only after the merge is it known whether a property, set or removed, is in the body.
  if (!changes_settings() && !request.properties) return qv::fail(cli::nothing_to_update());
  request.name = name.value_or("");
  return request;
}

void DeviceEditArgs::declare(cli::Declare& d) {
  update.declare(d);
  d.positional("DEVICE_ID", id, "");
}

}  // namespace devices
