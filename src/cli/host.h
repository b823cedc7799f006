// The process side of a command, handed down from the main task (or a test) to the router.
#pragma once

#include <chrono>
#include <functional>

#include "api/cancel.h"
#include "cli/io.h"
#include "runtime.h"

namespace qv {
class FileSystem;  // base/file_system.h
}  // namespace qv

namespace cli {

struct Host {
  InputReader& in;
  OutputWriter& out;  // standard output: streamed bytes, then the Outcome's text
  OutputWriter& err;  // standard error: progress and debug lines written while a command runs
  // The environment, config file system and client seams (clock, sleeper, debug sink) that
  // runtime::load uses; the defaults are the process's own.
  runtime::LoadOptions load;
  // Makes the run's one Ctrl-C token, at its first ctrl_c_token(); default api::ctrl_c_cancellation_token.
  std::function<api::CancellationToken()> ctrl_c;
  qv::FileSystem* fs = nullptr;  // default: the real file system
  // The wall clock (dates written into files and requests); default: the system clock.
  std::function<std::chrono::system_clock::time_point()> wall_clock;
};

}  // namespace cli
