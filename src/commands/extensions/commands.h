// The `extensions` group: get, list, unpublish and publish (its handler in publish.cc). No project
// scope applies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

// `extensions publish`: a package file sent to the organization, checked first as the file that is sent.
struct ExtensionPublishArgs {
  static constexpr cli::CommandInfo command{"publish", "Publish a Zantor extension (.zelk) to your organization"};
  std::string file;
  void declare(cli::Declare& d);
  cli::Outcome run(const cli::Context& ctx) const;
};

// Whether the last component of `path`, as typed, has the extension "zelk" exactly: the text
// after its last ".", where a name whose only "." leads it (".zelk") has none.
bool has_package_extension(std::string_view path);

// The largest package the platform takes.
inline constexpr std::uint64_t kMaxPackageBytes = 30ull * 1024 * 1024;

}  // namespace extensions

namespace cli {
std::unique_ptr<CommandGroup> make_extensions_group();
}
