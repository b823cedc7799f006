// `device-tokens add`: a new token, its secret shown once.
#include <fmt/core.h>

#include "api/client.h"
#include "cli/message.h"
#include "commands/device_tokens/commands.h"
#include "output.h"

namespace device_tokens {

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
  // The same case in which add_project_id returns an empty text: the device decides the project,
  // so the default one does not apply.
  if (device_id && !project_id) scope.no_line = true;
}

// An explicit project wins. Otherwise a device id gives an empty text, leaving the project to be
// taken from the device, and only without both is the default used.
std::string add_project_id(const DeviceTokenAddArgs& args, const std::string& default_project_id) {
  if (args.project_id) return *args.project_id;
  return args.device_id ? std::string() : default_project_id;
}

cli::Outcome DeviceTokenAddArgs::run(const cli::Context& ctx) const {
  // Filled by position, so the order must match the members of CreateDeviceTokenRequest.
  const CreateDeviceTokenRequest request{device_id, add_project_id(*this, ctx.default_project_id()), enabled,
                                         preapproved};
  auto created = add_device_token(ctx.client(), request);
  if (!created) {
    const api::ApiError& e = created.error();
    // The short message is used only when the request named a project and no device. With a device
    // id, the general failure is reported instead.
    if (!device_id && !request.project_id.empty() && e.is_not_found_for("project")) {
      return cli::failure_line("Project not found: {}", request.project_id);
    }
    return cli::failure("Failed to create device token", e);
  }
  // Escaped because it is printed to a terminal; carry_secret below gets the id as the API sent
  // it.
  const std::string id = output::escape_terminal_text(created->device_token.id);
  // The token already exists at this point, so the failure names its id to let the user delete it.
  if (created->token.empty()) {
    return cli::failure_line("Device token created: {}, but the API returned no token. Delete it and create a new one.",
                             id);
  }
  cli::Outcome shown = records::format_record(*created, format.format);
  // Runs before the exit code is tested, as it takes the outcome by reference; the "Store the
  // token now" text is set only if the outcome is still a success.
  cli::carry_secret(shown, "Device token", "device-tokens", created->device_token.id);
  if (shown.exit_code == 0) {
    shown.stderr_text = fmt::format("Device token created: {}\nStore the token now; it is not shown again.\n", id);
  }
  return shown;
}

qv::Result<CreatedDeviceToken, api::ApiError> add_device_token(const api::QuorvaneClient& client,
                                                               const CreateDeviceTokenRequest& request) {
  return client.post<CreatedDeviceToken>("/v1/device-tokens", request);
}

}  // namespace device_tokens
