// Shell completion scripts generated from the command tree.
#pragma once

#include <string_view>

#include "cli/outcome.h"

namespace CLI {
class App;
}

namespace cli {

// The script for `shell` ("bash", "fish", "powershell" or "zsh") on standard output.
Outcome completion_script(std::string_view shell, bool no_descriptions);

// Clears every about, long about and argument help text of `cmd` and its subcommands, but not
// the texts of the help flags and help subcommands.
void without_descriptions(CLI::App& cmd);

}  // namespace cli
