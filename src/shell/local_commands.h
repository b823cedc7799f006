// The front end's own command groups: auth, completion, config and version.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/group.h"
#include "cli/io.h"
#include "cli/outcome.h"
#include "config.h"

namespace cli {

// The groups of the local commands, for their rows of the registry.
std::unique_ptr<CommandGroup> make_completion_group();
std::unique_ptr<CommandGroup> make_config_group();
std::unique_ptr<CommandGroup> make_version_command();

// `version`: "v2.2.0\n" on standard output.
Outcome version_outcome();

// `config get|set|unset project-id` (cli/config_commands.cc): legacy-variable warnings go to
// `err` as the command runs. Tests pass their own environment and file system.
Outcome run_config_get(const std::optional<std::string>& config_path, OutputWriter& err,
                       const config::Environment& env = config::process_environment(),
                       qv::FileSystem& fs = qv::real_file_system());
Outcome run_config_set(const std::string& value, const std::optional<std::string>& config_path, OutputWriter& err,
                       const config::Environment& env = config::process_environment(),
                       qv::FileSystem& fs = qv::real_file_system());
Outcome run_config_unset(const std::optional<std::string>& config_path, OutputWriter& err,
                         const config::Environment& env = config::process_environment(),
                         qv::FileSystem& fs = qv::real_file_system());

}  // namespace cli
