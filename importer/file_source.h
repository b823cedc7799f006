// An opened file handle as the random-access byte source of the MCAP summary reader.
#pragma once

#include <cstdint>

#include "format/file.h"
#include "standin/file_handle.h"

namespace tarnwick {

class FileSource final : public format::RandomAccessFile {
 public:
  // Borrows the handle; the caller closes it.
  explicit FileSource(FileHandleRef handle) : handle_(handle) {}

  // The offset of the end of the file, found by seeking there; 0 on any error.
  qv::Result<uint64_t, std::error_code> size() override;
  // Seeks to `offset` and reads up to n bytes; fewer (the end of the file) fail as
  // format::unexpected_eof(), as do lengths above the largest signed 64-bit value.
  qv::Result<void, std::error_code> read_at(uint64_t offset, uint8_t* dst, size_t n) override;

 private:
  FileHandleRef handle_;
};

}  // namespace tarnwick
