// The pieces the layouts subcommands share (the id positional, the data file) and the options of
// layouts edit.
#include "commands/layouts/commands.h"

#include <fmt/core.h>

#include "cli/files.h"
#include "cli/message.h"
#include "cli/refusals.h"

namespace layouts {

void declare_layout_id(cli::Declare& d, std::string& id) { d.positional("LAYOUT_ID", id, "", cli::parse_id); }

std::optional<std::string> check_folder_name(const std::optional<std::string>& folder_name) {
  if (folder_name && folder_name->find('/') != std::string::npos) {
    return std::string("--folder-name cannot contain a forward slash");
  }
  return std::nullopt;
}

qv::Result<json::Any, cli::Outcome> read_layout_data(const cli::Context& ctx, const std::string& path) {
  // A level less than a reply may nest: a layout read back holds the data one level down.
  auto value = cli::read_json_file(ctx, path, kMaxLayoutDataBytes, json::kMaxNesting - 1);
  if (!value) {
    const cli::FileReadError& e = value.error();
    if (e.kind != cli::FileReadError::Kind::json) return qv::fail(cli::read_failure(path, e));
    return qv::fail(cli::refusal(fmt::format("Invalid layout JSON in {}: {}", path, e.message)));
  }
  if (!value->is_object()) {
    return qv::fail(cli::refusal(fmt::format("{} must contain a JSON object of layout data", path)));
  }
  return std::move(value).value();
}

void LayoutEditArgs::declare(cli::Declare& d) {
  declare_layout_id(d, layout_id);
  d.file("--data", data, "FILE", "JSON file containing the new layout data object").refuses_hyphen_values();
  d.text("--folder-name", folder_name, "FOLDER_NAME",
         "New folder for the layout; pass an empty value to remove it from its folder");
  d.text("--name", name, "NAME", "New display name", cli::parse_non_blank);
  d.text("--permission", permission, "PERMISSION", kLayoutPermissionHelp, cli::parse_non_blank);
  d.text("--saved-at", saved_at, "SAVED_AT",
         "When this change was saved locally (ISO 8601); the API rejects a time older than the layout's last "
         "save. Defaults to now when signed in with `quorvane auth login`; omitted for API keys",
         cli::parse_non_blank);
}

}  // namespace layouts
