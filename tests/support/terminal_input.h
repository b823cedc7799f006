// Test helpers: what waits in a terminal's input for the next program to read, the unfinished line
// included, as a shell finds it when it takes the terminal back; and what a shell's line editor
// leaves there when more was pasted than the command it runs.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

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

// As a shell's line editor leaves what was pasted behind the command it runs: `bytes` come while it
// holds the terminal (`slave`) out of its line mode, without echo or CR/NL mapping, and then it puts
// the terminal's settings back as it found them (the line mode with echo, say). Writes into `master`
// what the terminal takes without waiting, waits until the line discipline holds what it can of it,
// and gives the number of bytes written (the rest is for the caller to write once a reader reads);
// none where the terminal cannot be set.
inline std::optional<std::size_t> paste_while_held_raw(int master, int slave, std::string_view bytes) {
  struct termios given_back {};
  if (::tcgetattr(slave, &given_back) != 0) return std::nullopt;
  struct termios raw = given_back;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(slave, TCSANOW, &raw) != 0) return std::nullopt;
  const int flags = ::fcntl(master, F_GETFL);
  ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(master, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::fcntl(master, F_SETFL, flags);
  // The line discipline holds no more than 4,095 bytes out of its line mode; the rest waits behind.
  const int expected = static_cast<int>(std::min<std::size_t>(written, 4095));
  int held = 0;
  for (int i = 0; i < 5000 && ::ioctl(slave, FIONREAD, &held) == 0 && held < expected; ++i) ::usleep(1000);
  if (held < expected || ::tcsetattr(slave, TCSANOW, &given_back) != 0) return std::nullopt;
  return written;
}

}  // namespace qvtest
