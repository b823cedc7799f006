// The `extensions` group: get, list, unpublish (publish has a file of its own). No project scope applies.
#pragma once

#include <memory>
#include <string>

#include "cli/group.h"
#include "cli/kit.h"
#include "commands/extensions/records.h"

namespace extensions {

struct ExtensionGetArgs {
  static constexpr cli::CommandInfo command{"get", "Show a Zantor extension and a signed link to download it"};
  cli::FormatArgs format;
  std::string extension_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct ExtensionListArgs {
  static constexpr cli::CommandInfo command{"list", "List Zantor extensions created for your organization"};
  cli::FormatArgs format;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

struct ExtensionUnpublishArgs {
  static constexpr cli::CommandInfo command{"unpublish",
                                            "Delete and unpublish a Zantor extension from your organization"};
  std::string extension_id;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

}  // namespace extensions

namespace cli {
std::unique_ptr<CommandGroup> make_extensions_group();
}
