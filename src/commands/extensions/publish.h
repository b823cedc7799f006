// `extensions publish`: a package file sent to the organization, checked first as the file that is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/kit.h"

namespace extensions {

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
