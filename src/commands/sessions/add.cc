// `sessions add`: the typed properties and the create request.
#include "commands/sessions/commands.h"

#include <utility>

#include "cli/message.h"
#include "properties/custom_properties.h"

namespace sessions {

// Types the property assignments, posts the create request and reports the new session on stderr.
// The order matters: a property that cannot be typed ends the command before anything is created.
cli::Outcome SessionAddArgs::run(const cli::Context& ctx) const {
  constexpr std::string_view failed = "Failed to create session";
  auto properties = custom_properties::properties(ctx.client(), kResource, property);
  if (!properties) return properties_refused(failed, properties.error());
  CreateSessionRequest request;
  request.device_id = device_id;
  request.key = key.value_or("");
  request.project_id = cli::project_or_default(project_id, ctx);
  request.recording_ids = recording_id;
  request.properties = std::move(properties).value();
  auto created = ctx.client().post<CreateSessionResponse>(kCollection, request);
  if (!created) return cli::failure(failed, created.error());
  std::string err = cli::message("Session created: {}", created->id);
  // The key comes from the reply, not from --key, so this line appears when the server returned a
  // non-empty one.
  if (!created->key.empty()) err += cli::message("Session key: {}", created->key);
  return cli::Outcome::success({}, std::move(err));
}

}  // namespace sessions
