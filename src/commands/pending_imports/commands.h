// The `pending-imports` and `import-errors` groups, for its row of the registry.
#pragma once

#include <memory>

#include "cli/group.h"

namespace cli {

std::unique_ptr<CommandGroup> make_pending_imports_group();
std::unique_ptr<CommandGroup> make_import_errors_group();

}  // namespace cli
