/*
 * Moves bytes between commands and descriptors or files, gathering small pieces in memory. A write
 * that would push a buffer past 64 KiB flushes it first, so order is kept, and a block of 64 KiB
 * or more then bypasses the buffer. In the reader, read and read_line share one buffer and
 * position, so they can be mixed without losing bytes. FdWriter's destructor tries a last flush; a
 * FileWriter's held bytes need an explicit one.
 */
#include "cli/io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_system.h"

namespace cli {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

qv::Result<void, std::error_code> write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return qv::fail(std::error_code(errno, std::generic_category()));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

FdWriter::FdWriter(int fd, bool buffered, SystemWrite system_write)
    : fd_(fd),
      buffered_(buffered),
      out_(fd, buffered ? qv::OutputFd::AfterInterrupt::Nothing : qv::OutputFd::AfterInterrupt::WhatFits,
           system_write) {}

FdWriter::~FdWriter() {
  // Whatever is left unflushed is the caller's choice to lose; nothing can be reported here.
  (void)flush();
}

qv::Result<void, std::error_code> FdWriter::write_all(std::string_view bytes) {
  if (!buffered_) return out_.write_all(bytes, delivered_);
  // With 60,000 bytes held, 10,000 more would make 70,000, above 65,536: the 60,000 go out first
  // and the 10,000 are then held.
  if (buf_.size() + bytes.size() > kBufferSize) {
    auto r = flush();
    if (!r.ok()) return r;
    if (bytes.size() >= kBufferSize) return out_.write_all(bytes, delivered_);
  }
  buf_.append(bytes);
  return {};
}

bool FdWriter::is_terminal() const { return ::isatty(fd_) == 1; }

qv::Result<void, std::error_code> FdWriter::flush() {
  if (buf_.empty()) return {};
  std::string pending;
  // The bytes leave the buffer before the write, so a failed flush drops them and the destructor's
  // flush does not send them again.
  pending.swap(buf_);
  return out_.write_all(pending, delivered_);
}

qv::Result<bool, std::error_code> FdReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    // Unread bytes move to the front, so a position in buf_ taken before this call no longer
    // holds.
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
      // At the end of input an unterminated last line is still returned, with any "\r" kept;
      // absent means nothing was left.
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
    if (bytes.size() >= kGathered) return write_through(bytes);
  }
  buffer_.append(bytes);
  return {};
}

qv::Result<void, std::error_code> FileWriter::write_through(std::string_view bytes) {
  auto r = file_.write(bytes);
  // Counted only once the whole block was accepted; a failed write adds nothing.
  if (r) delivered_ += bytes.size();
  return r;
}

qv::Result<void, std::error_code> FileWriter::flush() {
  if (buffer_.empty()) return {};
  auto r = write_through(buffer_);
  buffer_.clear();
  return r;
}

bool FileWriter::is_terminal() const { return file_.is_terminal(); }

}  // namespace cli
