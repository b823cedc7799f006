// The `device-tokens` subcommands: add (showing the new secret once), delete, edit, get and list,
// and the group's factory.
#include "commands/device_tokens/commands.h"

#include <fmt/core.h>

#include "api/client.h"
#include "cli/message.h"
#include "output.h"

namespace device_tokens {

// Each subcommand is a struct whose declare binds its fields to command-line arguments and whose
// run reads those fields, makes one API call and turns the reply or the error into a cli::Outcome.
// Ids pass through cli::parse_id during parsing and through device_token_endpoint when a path is
// built. Creating is the special case: its project depends on whether a device was given, and its
// output carries a secret.
void DeviceTokenAddArgs::declare(cli::Declare& d) {
  d.format(format);
  d.text("--device-id", device_id, "DEVICE_ID",
         "Device the token is for; without it, the token can be used to create a device", cli::parse_id);
  d.flag("--enabled", enabled, "ENABLED", "Create the token enabled or disabled");
  d.flag("--preapproved", preapproved, "PREAPPROVED", "Whether devices created with the token are preapproved");
  d.project_id(project_id,
               "Project ID; with --device-id it must be the device's project and defaults to it, "
               "otherwise it defaults to QUORVANE_DEFAULT_PROJECT_ID, then saved default_project_id");
}

void DeviceTokenAddArgs::adjust_scope(cli::ProjectScope& scope) const {
  // Keep this condition in step with add_project_id: it is the case where that function ignores
  // the default project.
  if (device_id && !project_id) scope.no_line = true;
}

std::string add_project_id(const DeviceTokenAddArgs& args, const std::string& default_project_id) {
  if (args.project_id) return *args.project_id;
  // The empty string is dropped from the body by json::omit_empty, so device d1 with no project
  // sends {"deviceId":"d1"} even when a default is set.
  return args.device_id ? std::string() : default_project_id;
}

cli::Outcome DeviceTokenAddArgs::run(const cli::Context& ctx) const {
  const CreateDeviceTokenRequest request{device_id, add_project_id(*this, ctx.default_project_id()), enabled,
                                         preapproved};
  auto created = ctx.client().post<CreatedDeviceToken>("/v1/device-tokens", request);
  if (!created) {
    const api::ApiError& e = created.error();
    // The short message names the project, so it needs one that was sent without a device. In the
    // other cases the API's own error text is reported.
    if (!device_id && !request.project_id.empty() && e.is_not_found_for("project")) {
      return cli::failure_line("Project not found: {}", request.project_id);
    }
    return cli::failure("Failed to create device token", e);
  }
  // The id is text from the reply, so it is escaped before it goes into the messages below.
  const std::string id = output::escape_terminal_text(created->device_token.id);
  // A null or missing token reads as an empty string. The token was still created, so its id is
  // printed to let the user delete it, and the command fails.
  if (created->token.empty()) {
    return cli::failure_line("Device token created: {}, but the API returned no token. Delete it and create a new one.",
                             id);
  }
  cli::Outcome shown = records::format_record(*created, format.format);
  cli::carry_secret(shown, "Device token", "device-tokens", created->device_token.id);
  // The note goes to stderr, which leaves stdout with just the record for piping. A failed outcome
  // keeps its own error text.
  if (shown.exit_code == 0) {
    shown.stderr_text = fmt::format("Device token created: {}\nStore the token now; it is not shown again.\n", id);
  }
  return shown;
}

void DeviceTokenIdArgs::declare(cli::Declare& d) { d.positional("DEVICE_TOKEN_ID", id, "", cli::parse_id); }

cli::Outcome DeviceTokenIdArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(device_token_endpoint(id));
  // A 404 becomes "Device token not found: t1"; other errors get the given prefix.
  if (!r) return cli::failure_for("device token", id, "Failed to delete device token", r.error());
  return cli::confirmation("Device token deleted: {}", id);
}

void DeviceTokenEditArgs::declare(cli::Declare& d) {
  d.positional("DEVICE_TOKEN_ID", id, "", cli::parse_id);
  d.flag("--enabled", enabled, "ENABLED", "Enable the token, or disable it with --enabled=false").required();
}

cli::Outcome DeviceTokenEditArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().patch<DeviceToken>(device_token_endpoint(id), api::Query{},
                                           EditDeviceTokenRequest{enabled.value_or(true)});
  if (!r) return cli::failure_for("device token", id, "Failed to edit device token", r.error());
  // The message follows the reply, not the request: if --enabled is answered with enabled false,
  // it says "disabled".
  return cli::confirmation("Device token {}: {}", r->enabled ? "enabled" : "disabled", r->id);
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
  auto r = ctx.client().get<std::vector<DeviceToken>>("/v1/device-tokens", DeviceTokenListQuery{device_id});
  if (!r) return cli::failure("Failed to list device tokens", r.error());
  return records::format_output(*r, format.format);
}

}  // namespace device_tokens

std::unique_ptr<cli::CommandGroup> cli::make_device_tokens_group() {
  using namespace device_tokens;
  return cli::group<DeviceTokenAddArgs, DeviceTokenIdArgs, DeviceTokenEditArgs, DeviceTokenGetArgs,
                    DeviceTokenListArgs>();
}
