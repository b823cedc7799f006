// The command's wall clock, read through the process seams behind its context
// (cli/process_seams.h), which only the router and the tests that build a context need.
#pragma once

#include <chrono>

namespace cli {

struct Context;

// The command's wall clock: the host's, else the system clock.
std::chrono::system_clock::time_point now(const Context& ctx);

}  // namespace cli
