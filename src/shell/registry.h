// The table of top-level commands: names, help texts and the factory of each command's module.
#pragma once

#include <span>
#include <string_view>

#include "cli/group.h"

namespace cli {

struct TopLevelCommand {
  std::string_view name;
  std::string_view about;
  std::string_view long_about;  // shown by --help in place of `about`; empty when none
  GroupFactory make;            // builds the command's subtree
};

// In declaration order, which is also the order in help.
std::span<const TopLevelCommand> top_level_commands();

}  // namespace cli
