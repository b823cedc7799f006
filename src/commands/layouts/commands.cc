// The `layouts` commands: list, get, add, edit, delete and restore, the data file they send, and the factory.
#include "commands/layouts/commands.h"

#include <fmt/core.h>
#include <vector>

#include "api/client.h"
#include "cli/context.h"
#include "cli/files.h"
#include "cli/message.h"
#include "cli/refusals.h"
#include "cli/seams.h"
#include "output.h"
#include "records/requests.h"
#include "records/timestamp.h"
#include "runtime.h"

namespace layouts {

// Shared by edit, get, delete and restore, so the argument is named and parsed alike in all four.
void declare_layout_id(cli::Declare& d, std::string& id) { d.positional("LAYOUT_ID", id, "", cli::parse_id); }

// Returns the refusal text, or nothing when the name may be used. An absent name passes, and so
// does an empty one, which edit needs for taking a layout out of its folder; "a/b" is refused.
std::optional<std::string> check_folder_name(const std::optional<std::string>& folder_name) {
  if (folder_name && folder_name->find('/') != std::string::npos) {
    return std::string("--folder-name cannot contain a forward slash");
  }
  return std::nullopt;
}

// Gives either the parsed object or a finished outcome that the caller returns as it is. Add and
// edit both read their data file through here, so the size limit and the messages are the same for
// both.
qv::Result<json::Any, cli::Outcome> read_layout_data(const cli::Context& ctx, const std::string& path) {
  // A level less than a reply may nest: a layout read back holds the data one level down.
  auto value = cli::read_json_file(ctx, path, kMaxLayoutDataBytes, json::kMaxNesting - 1);
  if (!value) {
    const cli::FileReadError& e = value.error();
    // Errors other than bad JSON, such as a file that cannot be read, take the shared wording.
    // Only a JSON error gets the layout message with the parser's text.
    if (e.kind != cli::FileReadError::Kind::json) return qv::fail(cli::read_failure(path, e));
    return qv::fail(cli::refusal(fmt::format("Invalid layout JSON in {}: {}", path, e.message)));
  }
  // Valid JSON is not enough: a file holding [] or 3 parses but is refused here.
  if (!value->is_object()) {
    return qv::fail(cli::refusal(fmt::format("{} must contain a JSON object of layout data", path)));
  }
  return std::move(value).value();
}

// Only the layout ID is required; run refuses an edit that changes nothing. The folder name has no
// blank check, unlike name and permission, because an empty value is the way to remove the folder.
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

namespace {

// Has three results: no option gives success with no value, a readable time gives its parsed text,
// and an unreadable one gives the outcome to return. Callers must test for failure first and not
// take a missing value for an error.
qv::Result<std::optional<std::string>, cli::Outcome> given_saved_at(const std::optional<std::string>& saved_at) {
  if (!saved_at) return std::optional<std::string>();
  auto parsed = records::parse_timestamp(*saved_at, "saved at");
  if (!parsed) return qv::fail(cli::parse_failure("--saved-at", parsed.error()));
  return std::optional<std::string>(std::move(parsed).value());
}

// With an API key there is no value, so the request carries no save time. The error is plain text
// and not an outcome, because the caller puts its own "Failed to edit layout" in front.
qv::Result<std::optional<std::string>, std::string> edit_saved_at_now(const cli::Context& ctx) {
  if (ctx.rt.uses_api_key()) return std::optional<std::string>();
  // Formatting the clock's time can fail, so the result is checked before it is used.
  auto now = records::format_rfc3339(records::utc_date_time(cli::now(ctx)));
  if (!now) return qv::fail(std::move(now).error());
  return std::optional<std::string>(std::move(now).value());
}

}  // namespace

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

// The checks that need only the command line come first, so a wrong folder name or time is
// reported before the data file is opened, which matters when that file is a pipe that may block.
cli::Outcome LayoutAddArgs::run(const cli::Context& ctx) const {
  if (auto refused = check_folder_name(folder_name)) return cli::refusal(*refused);
  auto time = given_saved_at(saved_at);
  if (!time) return std::move(time).error();
  // The data file may be a pipe whose wait takes over Ctrl-C: the request then answers to it too.
  const api::CancellationToken token = ctx.ctrl_c_token();
  auto object = read_layout_data(ctx, *data);
  if (!object) return std::move(object).error();
  CreateLayoutRequest request;
  request.id = id;
  // Name, permission and data are dereferenced untested, relying on declare having marked them
  // required.
  request.name = *name;
  request.saved_at = std::move(time).value();
  request.folder_name = folder_name;
  request.permission = *permission;
  request.data = std::move(object).value();
  auto created = ctx.client().post_with_cancellation<Layout>(kLayoutCollection, request, token);
  // An interrupted request is also an error value. Tested after the general failure, it would be
  // reported as a failed creation.
  if (!created && created.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
  if (!created) return cli::failure("Failed to create layout", created.error());
  // Prints the ID from the reply, since the server picks one when --id was not given.
  return cli::confirmation("Layout created: {}", created->id);
}

// Sends a patch built from the options that were given. Validation runs from cheap to costly:
// something to change, folder name, save time, and only then the data file.
cli::Outcome LayoutEditArgs::run(const cli::Context& ctx) const {
  // A save time alone changes nothing the user can see.
  if (!data && !folder_name && !name && !permission) return cli::nothing_to_update();
  if (auto refused = check_folder_name(folder_name)) return cli::refusal(*refused);
  constexpr std::string_view failed = "Failed to edit layout";
  auto time = given_saved_at(saved_at);
  if (!time) return std::move(time).error();
  EditLayoutRequest request;
  request.saved_at = std::move(time).value();
  // An explicit --saved-at has already been parsed above and must not be overwritten by the clock.
  if (!saved_at) {
    // A signed-in user's edit counts as saved now.
    auto now = edit_saved_at_now(ctx);
    if (!now) return cli::failure_line("{}: {}", failed, now.error());
    request.saved_at = std::move(now).value();
  }
  // The data file may be a pipe whose wait takes over Ctrl-C: the request then answers to it too.
  api::CancellationToken token;
  // Without a data file there is no pipe to wait for, and the token stays as it was default
  // constructed.
  if (data) {
    token = ctx.ctrl_c_token();
    auto object = read_layout_data(ctx, *data);
    if (!object) return std::move(object).error();
    request.data = std::move(object).value();
  }
  // The optionals are copied whole, so the request can tell an absent folder name, which leaves
  // the folder alone, from an empty one, which removes it.
  request.name = name;
  request.folder_name = folder_name;
  request.permission = permission;
  // Any JSON is accepted as the reply, because the confirmation needs only the ID from the command
  // line.
  auto edited =
      ctx.client().patch_with_cancellation<json::Any>(layout_endpoint(layout_id), api::Query{}, request, token);
  if (!edited && edited.error().kind() == api::ApiError::Kind::Cancelled) return cli::Outcome::cancelled();
  if (!edited) return cli::failure_for("layout", layout_id, failed, edited.error());
  return cli::confirmation("Layout updated: {}", layout_id);
}

void LayoutGetArgs::declare(cli::Declare& d) {
  d.format(format);
  declare_layout_id(d, layout_id);
  d.flag("--include-data", include_data, "INCLUDE_DATA", "Include the layout data in JSON output");
}

// The query type is shared with list; its second member, the updated-since time, is left empty
// here.
cli::Outcome LayoutGetArgs::run(const cli::Context& ctx) const {
  const LayoutQuery query{include_data, ""};
  auto r = ctx.client().get<Layout>(layout_endpoint(layout_id), query);
  if (!r) return cli::failure_for("layout", layout_id, "Failed to get layout", r.error());
  return records::format_record(*r, format.format);
}

void LayoutListArgs::declare(cli::Declare& d) {
  d.format(format);
  d.flag("--include-data", include_data, "INCLUDE_DATA", "Include each layout's data in JSON output");
  d.text("--updated-since", updated_since, "UPDATED_SINCE", "Only layouts updated since this time (ISO 8601)");
}

cli::Outcome LayoutListArgs::run(const cli::Context& ctx) const {
  // A missing option is parsed as empty text and so takes the same path as --updated-since "".
  auto since = records::parse_timestamp(updated_since.value_or(""), "updated since");
  if (!since) return cli::parse_failure("--updated-since", since.error());
  // The time is sent in its parsed form, not as typed.
  const LayoutQuery query{include_data, std::move(since).value()};
  auto r = ctx.client().get<std::vector<Layout>>(kLayoutCollection, query);
  if (!r) return cli::failure("Failed to list layouts", r.error());
  return records::format_output(*r, format.format);
}

void LayoutDeleteArgs::declare(cli::Declare& d) { declare_layout_id(d, layout_id); }

cli::Outcome LayoutDeleteArgs::run(const cli::Context& ctx) const {
  auto r = ctx.client().delete_(layout_endpoint(layout_id));
  if (!r) return cli::failure_for("layout", layout_id, "Failed to delete layout", r.error());
  // The first line shows the ID as it is. The second is a command to be typed, so there the ID
  // goes through shell_positional.
  return cli::confirmation("Layout deleted: {}\nRestore it with quorvane layouts restore {}", layout_id,
                           output::shell_positional(layout_id));
}

void LayoutRestoreArgs::declare(cli::Declare& d) { declare_layout_id(d, layout_id); }

cli::Outcome LayoutRestoreArgs::run(const cli::Context& ctx) const {
  // The action lies in the path, so the body is an empty request, and the reply's content is not
  // used.
  auto r = ctx.client().post<json::Any>(layout_endpoint(layout_id) + "/restore", records::EmptyRequest{});
  if (!r) return cli::failure_for("layout", layout_id, "Failed to restore layout", r.error());
  return cli::confirmation("Layout restored: {}", layout_id);
}

}  // namespace layouts

std::unique_ptr<cli::CommandGroup> cli::make_layouts_group() {
  using namespace layouts;
  // The group is built from this list of types, so a further subcommand has to be named here as
  // well.
  return cli::group<LayoutAddArgs, LayoutDeleteArgs, LayoutEditArgs, LayoutGetArgs, LayoutListArgs,
                    LayoutRestoreArgs>();
}
