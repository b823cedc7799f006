// `sessions edit`: the key change, the property edits and the patch request.
#include "commands/sessions/commands.h"

#include <utility>

#include "cli/message.h"
#include "properties/custom_properties.h"

namespace sessions {
namespace {

// The local part of an edit, before any request: the key change, and the property edits checked.
// The properties are left for the command to add.
qv::Result<PatchSessionRequest, std::string> session_patch(const SessionEditArgs& args) {
  if (auto refused = custom_properties::check_property_edits(args.property, args.remove_property)) {
    return qv::fail(std::move(*refused));
  }
  PatchSessionRequest patch;
  if (args.remove_key) {
    patch.key.emplace(std::nullopt);
  } else if (args.key) {
    patch.key.emplace(*args.key);
  }
  return patch;
}

}  // namespace

cli::Outcome SessionEditArgs::run(const cli::Context& ctx) const {
  auto patch = session_patch(*this);
  if (!patch) return cli::refusal(patch.error());
  constexpr std::string_view failed = "Failed to edit session";
  auto properties = custom_properties::properties(ctx.client(), kResource, property);
  if (!properties) return properties_refused(failed, properties.error());
  patch->properties = std::move(properties).value();
  custom_properties::remove_properties(patch->properties, remove_property);
  auto edited = ctx.client().patch<Session>(session_path(session), project_query(project_id, ctx), *patch);
  if (!edited) return cli::failure_for(kResource, session, failed, edited.error());
  std::string err = cli::message("Session updated: {}", edited->id);
  if (remove_key) {
    err += "Session key removed\n";
  } else if (key) {
    err += cli::message("Session key: {}", *key);
  }
  return cli::Outcome::success({}, std::move(err));
}

}  // namespace sessions
