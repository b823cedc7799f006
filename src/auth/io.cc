/*
 * Splits a descriptor's bytes into lines, keeping whatever follows a line feed in the buffer for
 * the next call.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "auth/auth.h"
#include "base/os_error.h"

namespace auth {
namespace {

using qv::os_error_text;

}  // namespace

qv::Result<std::string, std::string> FdLineReader::read_line() {
  for (;;) {
    // Buffered lines go out before any further read. Input "ab\ncd" gives "ab\n", then "cd", then
    // empty text on every later call.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl + 1);
      buffer_.erase(0, nl + 1);
      return line;
    }
    if (eof_) {
      std::string rest;
      rest.swap(buffer_);
      return rest;
    }
    char block[4096];
    ssize_t n = ::read(fd_, block, sizeof block);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so try again.
      if (errno == EINTR) continue;
      return qv::fail(os_error_text(errno));
    }
    if (n == 0) {
      eof_ = true;
      continue;
    }
    buffer_.append(block, static_cast<std::size_t>(n));
  }
}

int FdLineReader::terminal_fd() const { return ::isatty(fd_) == 1 ? fd_ : -1; }

}  // namespace auth
