// Stops the program on a state its own structure rules out: a fatal report on standard error
// and exit status 101. No user input leads here.
#pragma once

#include <string_view>

namespace cli {

[[noreturn]] void internal_fault(std::string_view message);

// internal_fault("internal error: entered unreachable code: " + what).
[[noreturn]] void unreachable(std::string_view what);

}  // namespace cli
