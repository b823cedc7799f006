// The one error type of the recording-format code.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "base/os_error.h"

namespace format {

// The I/O error of a read that found fewer bytes than it needed (its own category, so it is told
// apart from every operating-system error).
std::error_code unexpected_eof();
bool is_unexpected_eof(const std::error_code& code);

class Error {
 public:
  enum class Kind { BadMagic, TruncatedMcap, UnsupportedCompression, Message, Io };

  static Error bad_magic() { return Error(Kind::BadMagic, {}, {}); }
  static Error truncated_mcap() { return Error(Kind::TruncatedMcap, {}, {}); }
  static Error unsupported_compression(std::string name) {
    return Error(Kind::UnsupportedCompression, std::move(name), {});
  }
  static Error message(std::string text) { return Error(Kind::Message, std::move(text), {}); }
  // `what` is the I/O error's own text (by default the system's words with the error number);
  // `code` keeps its kind (end of file: see io_eof()).
  static Error io(std::error_code code, std::string what = {}) {
    if (what.empty()) what = qv::os_error_text(code);
    return Error(Kind::Io, std::move(what), code);
  }
  static Error io_eof() { return io(unexpected_eof()); }

  Kind kind() const { return kind_; }
  // The payload: the compression name, the message text or the I/O error's text.
  const std::string& payload() const { return payload_; }
  const std::error_code& io_code() const { return code_; }

  // The display form used wherever the error is printed or embedded.
  std::string text() const;

  bool operator==(const Error& other) const = default;

 private:
  Error(Kind kind, std::string payload, std::error_code code)
      : kind_(kind), payload_(std::move(payload)), code_(code) {}

  Kind kind_;
  std::string payload_;
  std::error_code code_;
};

// What a failed zstd or lz4 call says: the error's own name, for a result the library reports as an
// error. A call that failed for want of memory is no fault of the input: it throws std::bad_alloc,
// as every other allocation of the format code does.
std::string zstd_failure(std::size_t result);
std::string lz4_failure(std::size_t result);

}  // namespace format
