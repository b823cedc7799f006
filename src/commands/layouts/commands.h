// The `layouts` group: add, delete, edit, get, list and restore of the viewer's layouts.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/kit.h"
#include "commands/layouts/records.h"

namespace layouts {

// Layout data files are small; anything past this is refused as too large rather than read.
inline constexpr std::size_t kMaxLayoutDataBytes = 64u << 20;

inline constexpr std::string_view kLayoutCollection = "/v1/layouts";
inline constexpr std::string_view kLayoutPermissionHelp =
    "Who can view and edit the layout: ORG_READ, ORG_WRITE, or CREATOR_WRITE (API keys can only use "
    "ORG_READ or ORG_WRITE)";

struct LayoutAddArgs {
  static constexpr cli::CommandInfo command{"add", "Create a layout from a JSON file of layout data"};
  std::optional<std::string> data;
  std::optional<std::string> folder_name;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> permission;
  std::optional<std::string> saved_at;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct LayoutDeleteArgs {
  static constexpr cli::CommandInfo command{"delete", "Delete a layout; restore brings it back"};
  std::string layout_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct LayoutEditArgs {
  static constexpr cli::CommandInfo command{"edit", "Update a layout's name, folder, permission, or data"};
  std::string layout_id;
  std::optional<std::string> data;
  std::optional<std::string> folder_name;
  std::optional<std::string> name;
  std::optional<std::string> permission;
  std::optional<std::string> saved_at;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct LayoutGetArgs {
  static constexpr cli::CommandInfo command{"get", "Get a layout"};
  cli::FormatArgs format;
  std::string layout_id;
  bool include_data = false;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct LayoutListArgs {
  static constexpr cli::CommandInfo command{
      "list",
      "List layouts shared with your organization, plus your personal layouts when signed in with "
      "`quorvane auth login`"};
  cli::FormatArgs format;
  bool include_data = false;
  std::optional<std::string> updated_since;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct LayoutRestoreArgs {
  static constexpr cli::CommandInfo command{"restore", "Restore a deleted layout"};
  std::string layout_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// The LAYOUT_ID positional of the subcommands that name one layout.
void declare_layout_id(cli::Declare& d, std::string& id);

// "--folder-name cannot contain a forward slash" for a folder name holding "/".
std::optional<std::string> check_folder_name(const std::optional<std::string>& folder_name);

// The data file's JSON object, or the outcome that refuses it (Ctrl-C's while waiting for a pipe).
qv::Result<json::Any, cli::Outcome> read_layout_data(const cli::Context& ctx, const std::string& path);

}  // namespace layouts

namespace cli {
std::unique_ptr<CommandGroup> make_layouts_group();
}
