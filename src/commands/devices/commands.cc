// The `devices` subcommands: add, delete, edit, get and list, and the group's factory.
#include "commands/devices/commands.h"

#include "api/client.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/devices/property_intervals.h"
#include "properties/custom_properties.h"

namespace devices {

void DeviceAddArgs::declare(cli::Declare& d) {
  d.text("--name", name, "NAME", "Name of the device (required)").required();
  d.project_id(project_id);
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
}

// Goes from a local check to the property lookup to a single POST, and each failure returns at
// once, so a device is created only after its name and properties have passed.
cli::Outcome DeviceAddArgs::run(const cli::Context& ctx) const {
  if (name && cli::is_blank(*name)) return cli::empty_refusal("--name");
  constexpr std::string_view failed = "Failed to create device";
  // With no assignments this sends nothing; otherwise it loads the device definitions to decide,
  // for instance, that `n:4.2e1` is the number 42.
  auto properties = custom_properties::properties(ctx.client(), "device", property);
  if (!properties) return cli::failure_line("{}: {}", failed, properties.error());
  DeviceRequest request;
  request.name = *name;
  // An explicit empty --project-id leaves the project out instead of falling back to the default.
  request.project_id = cli::project_or_default(project_id, ctx);
  request.properties = std::move(properties).value();
  auto created = ctx.client().post<DeviceResponse>("/v1/devices", request);
  if (!created) return cli::failure(failed, created.error());
  return cli::confirmation("Device created: {}", created->id);
}

void DeviceDeleteArgs::declare(cli::Declare& d) {
  d.project_id(project_id);
  // Blank text is refused while parsing, but the outer spaces of a real name are kept and end up
  // encoded in the path.
  d.positional("DEVICE_NAME_OR_ID", device, "", cli::parse_non_blank);
}

cli::Outcome DeviceDeleteArgs::run(const cli::Context& ctx) const {
  const ProjectQuery query{cli::project_or_default(project_id, ctx)};
  auto r = ctx.client().delete_with_query(device_path(device), query);
  // A not-found reply for the device becomes its own `Device not found` line; other errors keep
  // the prefix and the server's message.
  if (!r) return cli::failure_for("device", device, "Failed to delete device", r.error());
  return cli::confirmation("Device deleted: {}", device);
}

void DeviceUpdateArgs::declare(cli::Declare& d) {
  d.text("--name", name, "NAME", "Name of the device");
  d.project_id(project_id);
  d.list("-p,--property", property, "PROPERTY", custom_properties::kAssignmentHelp);
  // A value such as `-x` is refused here, so a forgotten key doesn't swallow the next option.
  d.list("--remove-property", remove_property, "REMOVE_PROPERTY", "Remove a property assignment; repeat for more keys",
         cli::parse_non_blank)
      .refuses_hyphen_values();
  // Bare `--enabled` means true, and false needs `--enabled=false`; a separate `false` would be
  // read as another argument.
  d.flag("--enabled", settings.enabled, "ENABLED",
         "Enable or disable the device; a disabled device can't upload recordings");
  d.flag("--remote-access-enabled", settings.remote_access_enabled, "REMOTE_ACCESS_ENABLED",
         "Allow or block new remote access sessions to the device");
  d.u64("--retain-recordings-seconds", settings.retain_recordings_seconds, "SECONDS",
        "How long Wrenby on the device keeps the recordings it creates, in seconds; 0 keeps them "
        "indefinitely")
      .refuses_hyphen_values();
  d.flag("--auto-delete-after-import", settings.auto_delete_after_import, "AUTO_DELETE_AFTER_IMPORT",
         "Have Wrenby on the device delete recordings once they are uploaded and accepted for import");
}

// Tests whether each option was given, not its value: `--enabled=false` and a retention of 0 both
// count as changes.
bool DeviceUpdateArgs::changes_settings() const {
  const DeviceRequest& s = settings;
  return name || s.enabled || s.remote_access_enabled || s.retain_recordings_seconds || s.auto_delete_after_import;
}

qv::Result<DeviceRequest, cli::Outcome> DeviceUpdateArgs::request(const cli::Context& ctx) const {
  if (name && cli::is_blank(*name)) return qv::fail(cli::empty_refusal("--name"));
  // Needs no network, so a malformed assignment or a key both set and removed ends the edit before
  // the definitions are fetched.
  if (auto refused = custom_properties::check_property_edits(property, remove_property)) {
    return qv::fail(cli::refusal(*refused));
  }
  auto properties = custom_properties::properties(ctx.client(), "device", property);
  if (!properties) return qv::fail(cli::failure_line("{}: {}", "Failed to edit device", properties.error()));
  DeviceRequest request = settings;
  request.properties = std::move(properties).value();
  // Removals join the typed values as nulls, which is how the body tells the platform to drop a
  // key.
  custom_properties::remove_properties(request.properties, remove_property);
  // Comes after the merge so that an edit with only removals counts as a change. --project-id
  // alone does not.
  if (!changes_settings() && !request.properties) return qv::fail(cli::nothing_to_update());
  // An empty name is left out of the body, so an edit without --name sends no name at all.
  request.name = name.value_or("");
  return request;
}

void DeviceEditArgs::declare(cli::Declare& d) {
  update.declare(d);
  // No parser guards the ID: an empty one gets through and fails when the request path is made.
  d.positional("DEVICE_ID", id, "");
}

cli::Outcome DeviceEditArgs::run(const cli::Context& ctx) const {
  auto request = update.request(ctx);
  if (!request) return std::move(request).error();
  const ProjectQuery query{cli::project_or_default(update.project_id, ctx)};
  auto edited = ctx.client().patch<DeviceResponse>(device_path(id), query, *request);
  if (!edited) return cli::failure("Failed to edit device", edited.error());
  return cli::confirmation("Device updated: {}", edited->name);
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
  // run() is const, so the project is filled in on a copy of the parsed query.
  DeviceListQuery q = query;
  q.project_id = cli::project_or_default(project_id, ctx);
  auto r = ctx.client().get<std::vector<Device>>("/v1/devices", q);
  if (!r) return cli::failure("Failed to list devices", r.error());
  // The limit is passed on so that a full page can add the paging hint: 2 devices under limit 2
  // get it, under limit 3 they don't.
  return records::format_offset_page(*r, format.format, q.limit);
}

}  // namespace devices

std::unique_ptr<cli::CommandGroup> cli::make_devices_group() {
  using namespace devices;
  return cli::group<DeviceAddArgs, DeviceDeleteArgs, DeviceEditArgs, DeviceGetArgs, DeviceListArgs,
                    property_intervals::DevicePropertyIntervalsCommand>();
}
