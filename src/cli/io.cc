#include "cli/io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "base/file_system.h"

namespace cli {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

qv::Result<void, std::error_code> write_pieces(FdWriter::SystemWrite system_write, int fd, std::string_view bytes,
                                               std::size_t piece) {
  while (!bytes.empty()) {
    const ssize_t n = system_write(fd, bytes.data(), std::min(bytes.size(), piece));
    if (n < 0) {
      if (errno == EINTR) continue;
      return qv::fail(std::error_code(errno, std::generic_category()));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

qv::Result<void, std::error_code> write_fd(int fd, std::string_view bytes) {
  return write_pieces(::write, fd, bytes, SIZE_MAX);
}

std::size_t write_piece(int fd) {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  if (capacity <= 0) return SIZE_MAX;
  return std::max<std::size_t>(static_cast<std::size_t>(capacity) / 4, 4096);
}

FdWriter::FdWriter(int fd, bool buffered, SystemWrite system_write)
    : fd_(fd), buffered_(buffered), system_write_(system_write != nullptr ? system_write : ::write) {}

qv::Result<void, std::error_code> FdWriter::write_out(std::string_view bytes) {
  if (!piece_) piece_ = write_piece(fd_);
  return write_pieces(system_write_, fd_, bytes, *piece_);
}

FdWriter::~FdWriter() {
  // Whatever is left unflushed is the caller's choice to lose; nothing can be reported here.
  (void)flush();
}

qv::Result<void, std::error_code> FdWriter::write_all(std::string_view bytes) {
  if (!buffered_) return write_out(bytes);
  if (buf_.size() + bytes.size() > kBufferSize) {
    auto r = flush();
    if (!r.ok()) return r;
    if (bytes.size() >= kBufferSize) return write_out(bytes);
  }
  buf_.append(bytes);
  return {};
}

bool FdWriter::is_terminal() const { return ::isatty(fd_) == 1; }

qv::Result<void, std::error_code> FdWriter::flush() {
  if (buf_.empty()) return {};
  std::string pending;
  pending.swap(buf_);
  return write_out(pending);
}

qv::Result<bool, std::error_code> FdReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return qv::fail(std::error_code(errno, std::generic_category()));
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

qv::Result<std::size_t, std::error_code> FdReader::read(char* buf, std::size_t size) {
  if (pos_ >= buf_.size()) {
    auto r = fill();
    if (!r.ok()) return qv::fail(r.error());
    if (!r.value()) return std::size_t{0};
  }
  const std::size_t n = std::min(size, buf_.size() - pos_);
  std::memcpy(buf, buf_.data() + pos_, n);
  pos_ += n;
  return n;
}

qv::Result<std::optional<std::string>, std::error_code> FdReader::read_line() {
  for (;;) {
    const std::size_t nl = buf_.find('\n', pos_);
    if (nl != std::string::npos) {
      std::string line = buf_.substr(pos_, nl - pos_);
      pos_ = nl + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return std::optional<std::string>(std::move(line));
    }
    auto r = fill();
    if (!r.ok()) return qv::fail(r.error());
    if (!r.value()) {
      if (pos_ >= buf_.size()) return std::optional<std::string>();
      std::string line = buf_.substr(pos_);
      pos_ = buf_.size();
      return std::optional<std::string>(std::move(line));
    }
  }
}

int FdReader::terminal_fd() const { return ::isatty(fd_) == 1 ? fd_ : -1; }

qv::Result<void, std::error_code> FileWriter::write_all(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kGathered) {
    if (auto r = flush(); !r) return r;
    if (bytes.size() >= kGathered) return file_.write(bytes);
  }
  buffer_.append(bytes);
  return {};
}

qv::Result<void, std::error_code> FileWriter::flush() {
  if (buffer_.empty()) return {};
  auto r = file_.write(buffer_);
  buffer_.clear();
  return r;
}

bool FileWriter::is_terminal() const { return file_.is_terminal(); }

}  // namespace cli
