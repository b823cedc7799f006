// The `upload` command, for its row of the registry.
#pragma once

#include <memory>

#include "cli/group.h"

namespace cli {

std::unique_ptr<CommandGroup> make_upload_group();

}  // namespace cli
