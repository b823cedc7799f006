// The process entry of `quorvane`: signal set-up and the main task.
#pragma once

#include "cli/io.h"
#include "cli/outcome.h"

namespace lib {

// Writes `outcome`: stdout through `out` (a broken pipe is ignored; another failure prints
// "failed to write stdout: ..." and gives exit code 1 without the Outcome's stderr), then stderr
// through `err`. Returns the exit code. When stdout carries a secret shown once, any failure, a
// broken pipe included, gives exit code 1 with cli::secret_not_delivered in place of the stderr.
int write_outcome(const cli::Outcome& outcome, cli::OutputWriter& out, cli::OutputWriter& err);

// `main`: notes the descriptors it was started with, ignores SIGPIPE and SIGXFSZ, holds closed
// standard descriptors, then parses the arguments and runs one command.
int run(int argc, char** argv);

}  // namespace lib
