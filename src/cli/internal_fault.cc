/*
 * Ends the process at once: the report goes straight to the descriptor, and _Exit runs no
 * destructors, exit handlers or stream flushes.
 */
#include "cli/internal_fault.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "cli/io.h"

namespace cli {

void internal_fault(std::string_view message) {
  std::string report(message);
  report += '\n';
  (void)write_fd(STDERR_FILENO, report);
  std::_Exit(101);
}

void unreachable(std::string_view what) {
  internal_fault(std::string("internal error: entered unreachable code: ") + std::string(what));
}

}  // namespace cli
