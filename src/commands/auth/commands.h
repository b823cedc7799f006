// The `auth` group, for its row of the registry.
#pragma once

#include <memory>

#include "cli/group.h"

namespace cli {

std::unique_ptr<CommandGroup> make_auth_group();

}  // namespace cli
