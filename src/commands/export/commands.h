// The `export` command, for its row of the registry.
#pragma once

#include <memory>

#include "cli/group.h"

namespace cli {

std::unique_ptr<CommandGroup> make_export_group();

}  // namespace cli
