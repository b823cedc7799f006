/*
 * Implements the byte sources and sinks over a POSIX descriptor, a file-system seam file and
 * memory. In PosixFile and MemoryInput a sequential read advances a position, held by the kernel
 * or in pos_, while a positioned read carries its own offset and leaves that position alone.
 * Failures come back as error codes, and a positioned read that meets the end reports
 * unexpected_eof().
 */
#include "format/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/error.h"

namespace format {

namespace {
// Call this straight after the failing system call, before another one can overwrite errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }
}  // namespace

PosixFile::~PosixFile() {
  // A moved-from object holds -1 and has nothing to close.
  if (fd_ >= 0) ::close(fd_);
}

// The seam's rule for a file read by name: without O_NONBLOCK, opening a FIFO waits for a writer
// that may never come, and a device may never end.
qv::Result<PosixFile, std::error_code> PosixFile::open_read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return qv::fail(last_error());
  // Owns fd from here on, so every early return closes it; the error is built from errno before
  // that close runs.
  PosixFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return qv::fail(last_error());
  if (S_ISDIR(st.st_mode)) return qv::fail(std::error_code(EISDIR, std::generic_category()));
  if (!S_ISREG(st.st_mode)) return qv::fail(qv::make_error_code(qv::FileErrc::not_regular_file));
  // Clears only O_NONBLOCK and keeps the other status flags.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return qv::fail(last_error());
  return file;
}

qv::Result<PosixFile, std::error_code> PosixFile::create_new(const std::string& path, unsigned mode) {
  // O_EXCL makes an existing path fail with EEXIST; the process umask can still remove bits from
  // mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return qv::fail(last_error());
  return PosixFile(fd);
}

qv::Result<size_t, std::error_code> PosixFile::read(uint8_t* dst, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, dst, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return qv::fail(last_error());
  }
}

qv::Result<void, std::error_code> PosixFile::write(const uint8_t* src, size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd_, src, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return qv::fail(last_error());
    }
    // A short write is continued: with n = 10 and put = 4, the next pass writes 6 bytes from src +
    // 4.
    src += put;
    n -= static_cast<size_t>(put);
  }
  return {};
}

qv::Result<void, std::error_code> PosixFile::write_at(uint64_t offset, const uint8_t* src, size_t n) {
  while (n > 0) {
    ssize_t put = ::pwrite(fd_, src, n, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return qv::fail(last_error());
    }
    src += put;
    offset += static_cast<uint64_t>(put);
    n -= static_cast<size_t>(put);
  }
  return {};
}

qv::Result<void, std::error_code> SeamFile::read_at(uint64_t offset, uint8_t* dst, size_t n) {
  auto got = file_->read_at(offset, dst, n);
  if (!got) return qv::fail(got.error());
  // The seam may return a short count, which this interface must report as a failure.
  if (*got < n) return qv::fail(unexpected_eof());
  return {};
}

qv::Result<uint64_t, std::error_code> PosixFile::size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return qv::fail(last_error());
  return static_cast<uint64_t>(st.st_size);
}

qv::Result<void, std::error_code> PosixFile::read_at(uint64_t offset, uint8_t* dst, size_t n) {
  while (n > 0) {
    ssize_t got = ::pread(fd_, dst, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return qv::fail(last_error());
    }
    // Without this check a file shorter than the request would loop forever, since n would stop
    // shrinking.
    if (got == 0) return qv::fail(unexpected_eof());
    dst += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return {};
}

qv::Result<size_t, std::error_code> MemoryInput::read(uint8_t* dst, size_t n) {
  size_t take = std::min(n, bytes_.size() - pos_);
  if (take > 0) std::memcpy(dst, bytes_.data() + pos_, take);
  pos_ += take;
  return take;
}

qv::Result<void, std::error_code> MemoryInput::read_at(uint64_t offset, uint8_t* dst, size_t n) {
  // Testing offset first keeps the subtraction from wrapping, and no sum can overflow: with 10
  // bytes, offset 8 and n 3, 3 > 2 fails.
  if (offset > bytes_.size() || n > bytes_.size() - offset) return qv::fail(unexpected_eof());
  if (n > 0) std::memcpy(dst, bytes_.data() + offset, n);
  return {};
}

qv::Result<void, std::error_code> MemoryOutput::write(const uint8_t* src, size_t n) {
  out_.insert(out_.end(), src, src + n);
  return {};
}

}  // namespace format

namespace format {

qv::Result<void, std::error_code> MemoryOutput::write_at(uint64_t offset, const uint8_t* src, size_t n) {
  // Grows but never shrinks the vector, zero-filling any gap: 4 bytes held and 2 written at offset
  // 6 give 8, with bytes 4 and 5 zero.
  if (out_.size() < offset + n) out_.resize(offset + n);
  if (n > 0) std::memcpy(out_.data() + offset, src, n);
  return {};
}

}  // namespace format
