// The locked standard streams that the main task hands down to the commands that need them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "base/result.h"

namespace qv {
class File;
}  // namespace qv

namespace api {
class InterruptCutOff;
}  // namespace api

namespace cli {

// Standard output as a writer: commands that stream bytes while they run (export, attachment
// download) write through it; the main task writes the Outcome's stdout through it last.
class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  virtual qv::Result<void, std::error_code> write_all(std::string_view bytes) = 0;
  virtual qv::Result<void, std::error_code> flush() = 0;
  // Whether the bytes land on a terminal (binary exports refuse one).
  virtual bool is_terminal() const { return false; }
  // For a writer that holds bytes back (a buffer), how many reached where it writes so far;
  // absent for one that passes each byte on as it takes it.
  virtual std::optional<std::uint64_t> delivered() const { return std::nullopt; }
};

// Standard input as a buffered reader (interactive prompts).
class InputReader {
 public:
  virtual ~InputReader() = default;
  // Up to `size` bytes; 0 at the end of input.
  virtual qv::Result<std::size_t, std::error_code> read(char* buf, std::size_t size) = 0;
  // One line without its "\n" (and a "\r" before it); absent at the end of input.
  virtual qv::Result<std::optional<std::string>, std::error_code> read_line() = 0;
  // The descriptor behind the reader when it is a terminal (a prompt can switch echo off), else -1.
  virtual int terminal_fd() const { return -1; }
};

// A writer over a file descriptor, buffered; write errors come back as the errno value. Into a
// pipe no write is larger than write_piece() allows.
//
// Writes block as the descriptor's own do, and the output is never polled: a pipe that has once
// been polled wakes its reader at every later write. An interrupt that comes after the writer was
// made ends a write waiting for room (std::errc::operation_canceled, also for a write that failed
// otherwise once the interrupt came), and a buffered writer (standard output, a destination)
// writes nothing more after it; an unbuffered one (standard error) goes on with what the command
// says of it. The descriptor's file status flags are never changed, as others (the shell, a
// pager) share them: a pipe, FIFO or terminal that another made non-blocking is written through a
// blocking descriptor of its own, opened anew.
class FdWriter final : public OutputWriter {
 public:
  // What the writer calls in place of write(2) (a test records the writes).
  using SystemWrite = ssize_t (*)(int fd, const void* bytes, std::size_t count);

  // Unbuffered writers (standard error) write each piece at once.
  explicit FdWriter(int fd, bool buffered = true, SystemWrite system_write = nullptr);
  ~FdWriter() override;
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;
  qv::Result<void, std::error_code> write_all(std::string_view bytes) override;
  qv::Result<void, std::error_code> flush() override;
  bool is_terminal() const override;
  std::optional<std::uint64_t> delivered() const override { return delivered_; }

 private:
  bool interrupted() const;
  // Writes from now on through a new duplicate that interrupts from now on cut off.
  void cut_off_anew();
  // Writes from now on through a blocking descriptor of its own on what fd_ refers to; false when
  // there is none.
  bool open_own_blocking();
  qv::Result<void, std::error_code> write_out(std::string_view bytes);
  int fd_;
  bool buffered_;
  SystemWrite system_write_;
  // api::interrupt_count() when made; for an unbuffered writer, when its duplicate was made.
  std::uint64_t interrupts_seen_;
  // Made at the first write: what is written, a duplicate of fd_ or of own_.
  std::unique_ptr<api::InterruptCutOff> cut_off_;
  int own_ = -1;            // the blocking descriptor opened anew, when fd_ was found non-blocking
  bool tried_own_ = false;  // whether it was looked for
  std::size_t piece_ = 0;
  std::uint64_t delivered_ = 0;
  std::string buf_;
};

// A writer over a file of the file seam: a block of 64 KiB or more goes to the file as it is,
// smaller ones are gathered up to that size.
class FileWriter final : public OutputWriter {
 public:
  explicit FileWriter(qv::File& file) : file_(file) {}
  qv::Result<void, std::error_code> write_all(std::string_view bytes) override;
  qv::Result<void, std::error_code> flush() override;
  bool is_terminal() const override;
  std::optional<std::uint64_t> delivered() const override { return delivered_; }

 private:
  qv::Result<void, std::error_code> write_through(std::string_view bytes);
  static constexpr std::size_t kGathered = 64 * 1024;
  qv::File& file_;
  std::string buffer_;
  std::uint64_t delivered_ = 0;
};

// A writer into memory (tests, and texts assembled before they are written).
class StringWriter final : public OutputWriter {
 public:
  qv::Result<void, std::error_code> write_all(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  qv::Result<void, std::error_code> flush() override { return {}; }
  bool is_terminal() const override { return terminal; }
  std::string text;
  bool terminal = false;  // what is_terminal() answers
};

class FdReader final : public InputReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  qv::Result<std::size_t, std::error_code> read(char* buf, std::size_t size) override;
  qv::Result<std::optional<std::string>, std::error_code> read_line() override;
  int terminal_fd() const override;

 private:
  qv::Result<bool, std::error_code> fill();
  int fd_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
};

// Writes every byte to a descriptor, retrying short writes and EINTR.
qv::Result<void, std::error_code> write_fd(int fd, std::string_view bytes);

// The most one write should hand to `fd`: into a pipe a quarter of what it holds (F_GETPIPE_SZ),
// so that a write waits for its reader to take only that much and the two run side by side; a
// write larger than the pipe holds the writer (and a download feeding it) until the reader has
// drained nearly all of it. Anything else takes a write of any size (SIZE_MAX).
std::size_t write_piece(int fd);

}  // namespace cli
