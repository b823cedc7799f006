// Test helper: waits until a pseudo-terminal has dealt with what was typed at it. The kernel hands
// the bytes written to either side on later, from a worker; a read that finds nothing first waits
// for that worker, so that a test knows what the terminal did without waiting for a quiet spell.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace qvtest {

// Returns once what was written to the master before has reached the terminal's line discipline
// (Ctrl-S has stopped its output, Ctrl-C has been echoed and its signal sent), reading through a
// non-blocking description of its own of `slave`; it takes nothing when no whole line waits there.
inline void typed_input_dealt_with(int slave) {
  const int own =
      ::open(("/proc/self/fd/" + std::to_string(slave)).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return;
  char c;
  (void)!::read(own, &c, 1);
  ::close(own);
}

}  // namespace qvtest
