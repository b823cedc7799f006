// The process seams behind a command's context: the Ctrl-C token, the file system and the wall
// clock, each replaced by tests; and the command's wall clock read through them.
#pragma once

#include <chrono>
#include <functional>

#include "api/cancel.h"

namespace qv {
class FileSystem;  // base/file_system.h
}  // namespace qv

namespace cli {

struct Context;

// A wall clock: the dates a command writes into files and requests.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

struct Seams {
  // Makes the run's one Ctrl-C token, at its first ctrl_c_token(); default api::ctrl_c_cancellation_token.
  std::function<api::CancellationToken()> ctrl_c;
  qv::FileSystem* fs = nullptr;  // default: the real file system
  WallClock wall_clock;          // default: the system clock
};

// The command's wall clock: the host's, else the system clock.
WallClock wall_clock(const Context& ctx);
// Its reading now.
std::chrono::system_clock::time_point now(const Context& ctx);

}  // namespace cli
