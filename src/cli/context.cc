#include "cli/context.h"

#include "base/file_system.h"
#include "config.h"

namespace cli {

qv::FileSystem& Context::files() const { return fs != nullptr ? *fs : qv::real_file_system(); }

std::optional<std::string> Context::env(std::string_view name) const {
  return rt.config->environment().get(std::string(name));
}

std::chrono::system_clock::time_point Context::now() const {
  return wall_clock ? wall_clock() : std::chrono::system_clock::now();
}

}  // namespace cli
