// The `datasets versions edit` command: a version's description set or cleared.
#include "cli/message.h"
#include "commands/datasets/commands.h"
#include "json/value.h"

namespace datasets {

namespace {

struct EditVersionRequest {
  std::optional<std::string> description;  // null clears it
  // With write_null an unset description is sent as an explicit null instead of being left out,
  // which is what lets the server tell a clear from no change.
  static constexpr auto json_fields() {
    return json::record<EditVersionRequest>(
        "EditVersionRequest", json::field("description", &EditVersionRequest::description, json::write_null));
  }
};

}  // namespace

void DatasetVersionEditArgs::declare(cli::Declare& d) {
  declare_version(d, dataset_id, version);
  d.text("--description", description, "DESCRIPTION", "New description; pass an empty value to clear it").required();
}

cli::Outcome DatasetVersionEditArgs::run(const cli::Context& ctx) const {
  const std::int64_t v = version;
  EditVersionRequest body;
  // An empty value leaves the body's description unset, so --description "" sends null and
  // --description "new" sends the text.
  if (description && !description->empty()) body.description = description;
  // The reply is read as any JSON, because the confirmation uses only the arguments.
  auto r = ctx.client().patch<json::Any>(version_path(dataset_id, v), api::Query{}, body);
  if (!r) {
    if (auto line = version_not_found_line(r.error(), dataset_id, v)) return *line;
    return cli::failure("Failed to edit dataset version", r.error());
  }
  return cli::confirmation("Version {} of dataset {} updated", v, dataset_id);
}

}  // namespace datasets
