// `devices edit`: one device's settings, name and properties changed.
#include "api/client.h"
#include "cli/message.h"
#include "commands/devices/commands.h"

namespace devices {

cli::Outcome DeviceEditArgs::run(const cli::Context& ctx) const {
  auto request = update.request(ctx);
  // The error is already a finished outcome, so it is returned without a prefix.
  if (!request) return std::move(request).error();
  // The project travels in the query string, not in the body.
  const ProjectQuery query{cli::project_or_default(update.project_id, ctx)};
  auto edited = ctx.client().patch<DeviceResponse>(device_path(id), query, *request);
  if (!edited) return cli::failure("Failed to edit device", edited.error());
  // Shows the name from the reply, not the one typed.
  return cli::confirmation("Device updated: {}", edited->name);
}

}  // namespace devices
