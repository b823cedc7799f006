// The process side of a command, handed down from the main task (or a test) to the router.
#pragma once

#include "cli/io.h"
#include "cli/seams.h"
#include "runtime.h"

namespace cli {

struct Host {
  InputReader& in;
  OutputWriter& out;  // standard output: streamed bytes, then the Outcome's text
  OutputWriter& err;  // standard error: progress and debug lines written while a command runs
  // The environment, config file system and client seams (clock, sleeper, debug sink) that
  // runtime::load uses; the defaults are the process's own.
  runtime::LoadOptions load;
  // The Ctrl-C token, the file system and the wall clock the command's context hands out.
  Seams seams;
};

}  // namespace cli
