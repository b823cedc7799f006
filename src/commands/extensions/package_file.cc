// The package file looked up before publish opens it.
#include "commands/extensions/package_file.h"

#include "base/file_system.h"
#include "cli/context.h"

namespace extensions {

std::optional<std::string> package_lookup_failure(const cli::Context& ctx, const std::string& path) {
  auto status = ctx.files().stat(path);
  if (!status) return qv::file_error_text(path, status.error());
  return std::nullopt;
}

}  // namespace extensions
