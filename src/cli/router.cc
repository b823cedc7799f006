// The router: builds the per-command Runtime, writes the project-scope debug line and runs the
// parsed command's group.
#include <fmt/format.h>

#include "cli/dispatch.h"

namespace cli {

Outcome dispatch_api_command(CliCommand command, const std::optional<std::string>&,
                             const std::optional<std::string>&, bool, OutputWriter&) {
  // Until the per-command Runtime exists, no API command can run.
  return Outcome::failure(fmt::format("`quorvane {}` is not available yet\n", command.name));
}

}  // namespace cli
