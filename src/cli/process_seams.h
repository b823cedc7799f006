// The process seams behind a command's context: the Ctrl-C token, the file system and the wall
// clock, each replaced by tests. A command reads the wall clock through cli/seams.h.
#pragma once

#include <chrono>
#include <functional>

#include "api/cancel.h"
#include "cli/context.h"

namespace cli {

struct Seams {
  // Makes the run's one Ctrl-C token, at its first ctrl_c_token(); default api::ctrl_c_cancellation_token.
  std::function<api::CancellationToken()> ctrl_c;
  qv::FileSystem* fs = nullptr;  // default: the real file system
  // The wall clock (dates written into files and requests); default: the system clock.
  std::function<std::chrono::system_clock::time_point()> wall_clock;
};

}  // namespace cli
