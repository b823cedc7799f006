// The look at the package file that publish makes before opening it, kept apart so that the
// command's file needs no file-system header.
#pragma once

#include <optional>
#include <string>

namespace cli {
struct Context;
}  // namespace cli

namespace extensions {

// Why `path` cannot be looked up through ctx's file seam (its file error text), or nothing
// when it can.
std::optional<std::string> package_lookup_failure(const cli::Context& ctx, const std::string& path);

}  // namespace extensions
