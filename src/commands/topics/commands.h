// The `topics` group, for its row of the registry.
#pragma once

#include <memory>

#include "cli/group.h"

namespace cli {

std::unique_ptr<CommandGroup> make_topics_group();

}  // namespace cli
