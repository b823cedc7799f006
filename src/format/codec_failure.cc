/*
 * Maps a failed codec call's size_t result to the library's own error name, testing first for the
 * allocation code, which leaves as an exception instead of text.
 */
#include "format/codec_failure.h"

#define LZ4F_STATIC_LINKING_ONLY  // for LZ4F_getErrorCode
#include <lz4frame.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <new>

namespace format {

std::string zstd_failure(std::size_t result) {
  if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) throw std::bad_alloc();
  return ZSTD_getErrorName(result);
}

std::string lz4_failure(std::size_t result) {
  if (LZ4F_getErrorCode(result) == LZ4F_ERROR_allocation_failed) throw std::bad_alloc();
  return LZ4F_getErrorName(result);
}

}  // namespace format
