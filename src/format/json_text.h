// A growable buffer of JSON text that is written in place: room is made ahead of a value and the
// value's characters are stored straight into it, so numbers and Base64 runs are not built on the
// side and copied (or zero-filled first, as growing a std::string would).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace format {

class JsonText {
 public:
  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::string_view view() const { return {buf_.data(), len_}; }
  std::string str() const { return std::string(view()); }
  void clear() { len_ = 0; }
  // Drops everything after the first n characters.
  void truncate(std::size_t n) { len_ = std::min(n, len_); }

  // At least n writable characters at the end; valid until the next call that grows the buffer.
  char* room(std::size_t n) {
    if (buf_.size() - len_ < n) [[unlikely]]
      grow(n);
    return buf_.data() + len_;
  }
  // The characters up to `end` (inside the last room) are now part of the text.
  void advance(char* end) { len_ = static_cast<std::size_t>(end - buf_.data()); }

  void append(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    len_ += s.size();
  }
  void push_back(char c) {
    *room(1) = c;
    ++len_;
  }

 private:
  // Out of line, so room() stays small enough to inline at every value.
  [[gnu::noinline]] void grow(std::size_t n) { buf_.resize(std::max(buf_.size() * 2, len_ + n + 256)); }

  std::string buf_;  // its size is the capacity; the text is the first len_ characters
  std::size_t len_ = 0;
};

}  // namespace format
