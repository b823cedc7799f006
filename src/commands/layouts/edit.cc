// layouts edit: a layout's name, folder, permission or data changed, with its save time.
#include "api/client.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "commands/layouts/commands.h"
#include "commands/layouts/saved_at.h"

namespace layouts {

cli::Outcome LayoutEditArgs::run(const cli::Context& ctx) const {
  // A save time alone changes nothing the user can see.
  if (!data && !folder_name && !name && !permission) return cli::nothing_to_update();
  if (auto refused = check_folder_name(folder_name)) return cli::refusal(*refused);
  constexpr std::string_view failed = "Failed to edit layout";
  auto time = given_saved_at(saved_at);
  if (!time) return std::move(time).error();
  EditLayoutRequest request;
  request.saved_at = std::move(time).value();
  if (!saved_at) {
    // A signed-in user's edit counts as saved now.
    auto now = edit_saved_at_now(ctx);
    if (!now) return cli::failure_line("{}: {}", failed, now.error());
    request.saved_at = std::move(now).value();
  }
  // The data file may be a pipe whose wait takes over Ctrl-C: the request then answers to it too.
  api::CancellationToken token;
  if (data) {
    token = ctx.ctrl_c_token();
    auto object = read_layout_data(ctx, *data);
    if (!object) return std::move(object).error();
    request.data = std::move(object).value();
  }
  request.name = name;
  request.folder_name = folder_name;
  request.permission = permission;
  auto edited =
      ctx.client().patch_with_cancellation<json::Any>(layout_endpoint(layout_id), api::Query{}, request, token);
  if (!edited && edited.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
  if (!edited) return cli::failure_for("layout", layout_id, failed, edited.error());
  return cli::confirmation("Layout updated: {}", layout_id);
}

}  // namespace layouts
