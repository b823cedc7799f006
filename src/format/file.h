// The file seams of the recording-format code: sequential input, output, and positioned reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_system.h"
#include "base/result.h"

namespace format {

// A byte source read front to back. read() may return fewer bytes than asked; 0 means the end.
class InputFile {
 public:
  virtual ~InputFile() = default;
  virtual qv::Result<size_t, std::error_code> read(uint8_t* dst, size_t n) = 0;
  // The bytes not yet read, when they already lie in memory that lasts as long as this object:
  // they then count as read, and the caller reads them in place instead of copying them out.
  virtual std::optional<std::span<const uint8_t>> take_in_place() { return std::nullopt; }
};

// A byte sink; write() writes all of the bytes or fails.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual qv::Result<void, std::error_code> write(const uint8_t* src, size_t n) = 0;
};

// An output that can also overwrite bytes it wrote before (the bag header is rewritten at the end).
class RewritableFile : public OutputFile {
 public:
  virtual qv::Result<void, std::error_code> write_at(uint64_t offset, const uint8_t* src, size_t n) = 0;
};

// Positioned reads over a file of known length; read_at() reads exactly n bytes or fails (past the
// end with unexpected_eof()).
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  virtual qv::Result<uint64_t, std::error_code> size() = 0;
  virtual qv::Result<void, std::error_code> read_at(uint64_t offset, uint8_t* dst, size_t n) = 0;
};

// An open operating-system file; closed when destroyed.
class PosixFile final : public InputFile, public RewritableFile, public RandomAccessFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  PosixFile(PosixFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  PosixFile& operator=(PosixFile&&) = delete;
  ~PosixFile() override;

  // A regular file, as the file seam's open_read takes one: opened without blocking, EISDIR for a
  // directory and qv::FileErrc::not_regular_file for a FIFO or a device (also through a link).
  static qv::Result<PosixFile, std::error_code> open_read(const std::string& path);
  // Creates a new file (fails when it exists) with the given permissions.
  static qv::Result<PosixFile, std::error_code> create_new(const std::string& path, unsigned mode = 0644);

  int fd() const { return fd_; }
  qv::Result<size_t, std::error_code> read(uint8_t* dst, size_t n) override;
  qv::Result<void, std::error_code> write(const uint8_t* src, size_t n) override;
  qv::Result<void, std::error_code> write_at(uint64_t offset, const uint8_t* src, size_t n) override;
  qv::Result<uint64_t, std::error_code> size() override;
  qv::Result<void, std::error_code> read_at(uint64_t offset, uint8_t* dst, size_t n) override;

 private:
  int fd_;
};

// A file opened through the file-system seam (base/file_system.h), owned, in the roles above.
class SeamFile final : public InputFile, public RewritableFile, public RandomAccessFile {
 public:
  explicit SeamFile(std::unique_ptr<qv::File> file) : file_(std::move(file)) {}
  qv::Result<size_t, std::error_code> read(uint8_t* dst, size_t n) override { return file_->read(dst, n); }
  qv::Result<void, std::error_code> write(const uint8_t* src, size_t n) override { return file_->write(src, n); }
  qv::Result<void, std::error_code> write_at(uint64_t offset, const uint8_t* src, size_t n) override {
    return file_->write_at(offset, src, n);
  }
  qv::Result<uint64_t, std::error_code> size() override { return file_->size(); }
  qv::Result<void, std::error_code> read_at(uint64_t offset, uint8_t* dst, size_t n) override;
  qv::File& file() { return *file_; }

 private:
  std::unique_ptr<qv::File> file_;
};

// Bytes held in memory, read front to back or at positions.
class MemoryInput final : public InputFile, public RandomAccessFile {
 public:
  explicit MemoryInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  qv::Result<size_t, std::error_code> read(uint8_t* dst, size_t n) override;
  std::optional<std::span<const uint8_t>> take_in_place() override {
    auto rest = bytes_.subspan(pos_);
    pos_ = bytes_.size();
    return rest;
  }
  qv::Result<uint64_t, std::error_code> size() override { return uint64_t{bytes_.size()}; }
  qv::Result<void, std::error_code> read_at(uint64_t offset, uint8_t* dst, size_t n) override;

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Collects written bytes in memory (the vector is the caller's).
class MemoryOutput final : public RewritableFile {
 public:
  explicit MemoryOutput(std::vector<uint8_t>& out) : out_(out) {}
  qv::Result<void, std::error_code> write(const uint8_t* src, size_t n) override;
  qv::Result<void, std::error_code> write_at(uint64_t offset, const uint8_t* src, size_t n) override;

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace format
