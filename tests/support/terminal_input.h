// Test helper: what waits in a terminal's input for the next program to read, the unfinished line
// included, as a shell finds it when it takes the terminal back.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace qvtest {

// Reads it out with the line mode off for the moment, then puts the terminal's settings back;
// none where the settings cannot be read or changed.
inline std::optional<std::string> pending_terminal_input(int fd) {
  struct termios saved {};
  if (::tcgetattr(fd, &saved) != 0) return std::nullopt;
  struct termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) return std::nullopt;
  std::string left;
  char buf[512];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) left.append(buf, static_cast<std::size_t>(n));
  if (::tcsetattr(fd, TCSANOW, &saved) != 0) return std::nullopt;
  return left;
}

}  // namespace qvtest
