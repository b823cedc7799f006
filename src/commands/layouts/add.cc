// layouts add: a layout created from a file of layout data.
#include "api/client.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/layouts/commands.h"
#include "commands/layouts/saved_at.h"

namespace layouts {

// The three required options are what lets run dereference data, name and permission without a
// test.
void LayoutAddArgs::declare(cli::Declare& d) {
  d.file("--data", data, "FILE", "JSON file containing the layout data object").required().refuses_hyphen_values();
  d.text("--folder-name", folder_name, "FOLDER_NAME",
         "Folder that organizes the layout in the app; cannot contain a forward slash");
  d.text("--id", id, "ID", "ID for the new layout (at most 36 characters; defaults to a server-generated ID)",
         cli::parse_id);
  d.text("--name", name, "NAME", "Display name", cli::parse_non_blank).required();
  d.text("--permission", permission, "PERMISSION", kLayoutPermissionHelp, cli::parse_non_blank).required();
  d.text("--saved-at", saved_at, "SAVED_AT", "When the layout was last saved locally (ISO 8601)", cli::parse_non_blank);
}

// Each step either yields a part of the request or returns the outcome that ends the command, so
// nothing is sent until the folder name, the time and the file have all passed.
cli::Outcome LayoutAddArgs::run(const cli::Context& ctx) const {
  if (auto refused = check_folder_name(folder_name)) return cli::refusal(*refused);
  auto time = given_saved_at(saved_at);
  if (!time) return std::move(time).error();
  // The data file may be a pipe whose wait takes over Ctrl-C: the request then answers to it too.
  const api::CancellationToken token = ctx.ctrl_c_token();
  auto object = read_layout_data(ctx, *data);
  if (!object) return std::move(object).error();
  // The folder name and the ID stay optional here, so one that was not given is passed on as
  // absent and not as empty text.
  CreateLayoutRequest request;
  request.id = id;
  request.name = *name;
  request.saved_at = std::move(time).value();
  request.folder_name = folder_name;
  request.permission = *permission;
  request.data = std::move(object).value();
  auto created = ctx.client().post_with_cancellation<Layout>(kLayoutCollection, request, token);
  // Cancellation arrives as an error too, so it is picked out before the general failure message.
  if (!created && created.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
  if (!created) return cli::failure("Failed to create layout", created.error());
  return cli::confirmation("Layout created: {}", created->id);
}

}  // namespace layouts
