/*
 * Turns an Error's kind and payload into display text, and codec results into error names or
 * std::bad_alloc. End of file gets a category of its own, through which such codes are both made
 * and recognised.
 */
#include "format/error.h"

#define LZ4F_STATIC_LINKING_ONLY  // for LZ4F_getErrorCode
#include <lz4frame.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <new>

namespace format {

namespace {

class EofCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "format.eof"; }
  std::string message(int) const override { return "unexpected end of file"; }
};

const EofCategory& eof_category() {
  // Categories compare by address, so both functions below must share this one object.
  static const EofCategory category;
  return category;
}

}  // namespace

// The value is nonzero because a std::error_code of 0 tests as success.
std::error_code unexpected_eof() { return std::error_code(1, eof_category()); }

bool is_unexpected_eof(const std::error_code& code) { return code.category() == eof_category(); }

std::string Error::text() const {
  switch (kind_) {
    case Kind::BadMagic:
      return "magic bytes do not match bag or mcap format";
    case Kind::TruncatedMcap:
      return "truncated mcap file";
    case Kind::UnsupportedCompression:
      return "unsupported rosbag compression: " + payload_;
    case Kind::Message:
    case Kind::Io:
      return payload_;
  }
  // Reached only if kind_ holds no named enumerator.
  return payload_;
}

std::string zstd_failure(std::size_t result) {
  if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) throw std::bad_alloc();
  return ZSTD_getErrorName(result);
}

std::string lz4_failure(std::size_t result) {
  if (LZ4F_getErrorCode(result) == LZ4F_ERROR_allocation_failed) throw std::bad_alloc();
  return LZ4F_getErrorName(result);
}

}  // namespace format
