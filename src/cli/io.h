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

#include "base/interrupt.h"
#include "base/result.h"

namespace qv {
class File;
}  // namespace qv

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

// A writer over a file descriptor, buffered or not; write errors come back as the errno value.
// Its writes follow the Ctrl-C rule of base/interrupt.h: a buffered writer (standard output, a
// destination) writes nothing after Ctrl-C, an unbuffered one (standard error) what fits. Into a
// pipe no write is larger than qv::write_piece() allows.
class FdWriter final : public OutputWriter {
 public:
  // What the writer calls in place of write(2) (a test records the writes).
  using SystemWrite = qv::OutputFd::SystemWrite;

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
  int fd_;
  bool buffered_;
  qv::OutputFd out_;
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

}  // namespace cli
