/*
 * Answers size and read requests by moving the position of one shared file handle, so each read
 * seeks to its own offset first and relies on no earlier call.
 */
#include "file_source.h"

#include <cstdint>

#include "format/error.h"

namespace tarnwick {

qv::Result<uint64_t, std::error_code> FileSource::size() {
  uint64_t end = 0;
  if (!FileHandleSeekToEnd(handle_, &end, nullptr)) return uint64_t{0};
  return end;
}

qv::Result<void, std::error_code> FileSource::read_at(uint64_t offset, uint8_t* dst, size_t n) {
  if (n > static_cast<uint64_t>(INT64_MAX)) return qv::fail(format::unexpected_eof());
  int err = 0;
  if (!FileHandleSeekToOffset(handle_, offset, &err)) return qv::fail(std::error_code(err, std::generic_category()));
  size_t got = 0;
  if (!FileHandleReadUpToCount(handle_, dst, n, &got, &err)) {
    return qv::fail(std::error_code(err, std::generic_category()));
  }
  // dst may already hold the first got bytes when this fails.
  if (got != n) return qv::fail(format::unexpected_eof());
  return {};
}

}  // namespace tarnwick
