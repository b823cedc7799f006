#include "commands/upload/validate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/os_error.h"
#include "format/error.h"
#include "format/magic.h"
#include "format/mcap_records.h"

namespace upload {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly n bytes at the current position; fewer is an unexpected end of file.
std::error_code read_exact(int fd, uint8_t* dst, size_t n) {
  while (n > 0) {
    ssize_t got = ::read(fd, dst, n);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return format::unexpected_eof();
    dst += got;
    n -= static_cast<size_t>(got);
  }
  return {};
}

std::string io_text(const std::error_code& code) { return format::Error::io(code).text(); }

std::string magic_text(const std::error_code& code) {
  return format::magic_read_error(code).text();
}

}  // namespace

qv::Result<void, std::string> validate(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return qv::fail(qv::os_error_text(last_error()));

  uint8_t head[13];
  if (auto e = read_exact(fd.get(), head, 8)) return qv::fail(magic_text(e));
  if (std::memcmp(head, format::kMcapMagic, 8) == 0) {
    if (::lseek(fd.get(), -8, SEEK_END) < 0) return qv::fail(io_text(last_error()));
    uint8_t tail[8];
    if (auto e = read_exact(fd.get(), tail, 8)) return qv::fail(io_text(e));
    if (std::memcmp(tail, format::kMcapMagic, 8) == 0) return {};
    return qv::fail(format::Error::truncated_mcap().text());
  }
  if (::lseek(fd.get(), 0, SEEK_SET) < 0) return qv::fail(io_text(last_error()));
  if (auto e = read_exact(fd.get(), head, 13)) return qv::fail(magic_text(e));
  if (std::memcmp(head, format::kRosbagMagic, 13) == 0) return {};
  return qv::fail(format::Error::bad_magic().text());
}

}  // namespace upload
