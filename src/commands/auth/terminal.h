// Reading a secret from the terminal without echoing it.
#pragma once

#include <string>

#include "commands/auth/auth.h"
#include "base/result.h"

namespace auth {

// Turns echo off on a terminal for its lifetime (line feeds still echo, so the cursor moves on after
// Enter). The saved state comes back on destruction and also when a terminating signal (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT) arrives meanwhile, before that signal takes its usual course, and while
// the process is stopped (SIGTSTP); echo goes off again on SIGCONT. One at a time.
class EchoOff {
 public:
  explicit EchoOff(int fd);  // fd < 0, or not a terminal: does nothing
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// One line from `in`, unechoed when `in` is a terminal; the line keeps its line feed, and empty text
// means end of input. A failure is the I/O error's text.
qv::Result<std::string, std::string> read_line_without_echo(cli::InputReader& in);

}  // namespace auth
