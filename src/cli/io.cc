#include "cli/io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/cancel.h"
#include "base/file_system.h"

namespace cli {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Waits until `fd` has room or an interrupt that came after `seen` interrupts ends the wait.
qv::Result<void, std::error_code> wait_writable(int fd, std::uint64_t seen) {
  pollfd fds[2] = {{fd, POLLOUT, 0}, {api::first_interrupt_fd(), POLLIN, 0}};
  for (;;) {
    if (api::interrupt_count() > seen) return qv::fail(std::make_error_code(std::errc::operation_canceled));
    // The first-interrupt descriptor wakes only for the first; later ones are looked at in turn.
    const int n = ::poll(fds, fds[1].fd >= 0 && seen == 0 ? 2 : 1, 200);
    if (n < 0 && errno != EINTR) return qv::fail(std::error_code(errno, std::generic_category()));
    if (n > 0 && fds[0].revents != 0) return {};
  }
}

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

std::size_t write_piece(int fd) {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  if (capacity <= 0) return SIZE_MAX;
  return std::max<std::size_t>(static_cast<std::size_t>(capacity) / 4, 4096);
}

FdWriter::FdWriter(int fd, bool buffered, SystemWrite system_write)
    : fd_(fd),
      buffered_(buffered),
      system_write_(system_write != nullptr ? system_write : ::write),
      interrupts_seen_(api::interrupt_count()) {}

FdWriter::~FdWriter() {
  // Whatever is left unflushed is the caller's choice to lose; nothing can be reported here.
  (void)flush();
  cut_off_.reset();
  if (own_ >= 0) ::close(own_);
}

bool FdWriter::interrupted() const { return api::interrupt_count() > interrupts_seen_; }

void FdWriter::cut_off_anew() {
  if (!buffered_) interrupts_seen_ = api::interrupt_count();
  cut_off_ = std::make_unique<api::InterruptCutOff>(own_ >= 0 ? own_ : fd_);
}

bool FdWriter::open_own_blocking() {
  // A pipe or a terminal opens anew without a side effect; another device might not (a tape
  // rewinds when closed).
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !(S_ISFIFO(st.st_mode) || ::isatty(fd_) == 1)) return false;
  own_ = qv::open_own_writer(fd_);
  if (own_ < 0) return false;
  cut_off_anew();
  return true;
}

qv::Result<void, std::error_code> FdWriter::write_out(std::string_view bytes) {
  const auto cancelled = [] { return qv::fail(std::make_error_code(std::errc::operation_canceled)); };
  if (!cut_off_) piece_ = write_piece(fd_);
  // Standard error goes on after an interrupt (what a command says of it), through a descriptor
  // that the next one cuts off.
  if (!cut_off_ || (!buffered_ && interrupted())) cut_off_anew();
  while (!bytes.empty()) {
    // Looked at before each write: an interrupt that came before the cut-off was made, or while
    // the output restarted (a terminal's Ctrl-C undoes its Ctrl-S), stops here.
    if (interrupted()) return cancelled();
    const int target = cut_off_->fd() >= 0 ? cut_off_->fd() : own_ >= 0 ? own_ : fd_;
    cut_off_->writing_on_this_thread();
    const ssize_t n = system_write_(target, bytes.data(), std::min(bytes.size(), piece_));
    if (n < 0) {
      const int error = errno;
      // The reader gone with the same Ctrl-C, or the cut-off descriptor: the interrupt's end.
      if (interrupted()) return cancelled();
      if (error == EINTR) continue;
      if ((error == EAGAIN || error == EWOULDBLOCK) && !tried_own_) {
        tried_own_ = true;
        if (open_own_blocking()) continue;
      }
      if (error == EAGAIN || error == EWOULDBLOCK) {
        // Non-blocking and not to be opened anew (a socket, or a pipe where /proc is not there):
        // waited for beside the interrupt.
        if (auto w = wait_writable(target, interrupts_seen_); !w) return w;
        continue;
      }
      return qv::fail(std::error_code(error, std::generic_category()));
    }
    delivered_ += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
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
    if (bytes.size() >= kGathered) return write_through(bytes);
  }
  buffer_.append(bytes);
  return {};
}

qv::Result<void, std::error_code> FileWriter::write_through(std::string_view bytes) {
  auto r = file_.write(bytes);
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
