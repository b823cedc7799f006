// Standard Base64 with "=" padding, appended to a text. Image and point-cloud messages carry
// megabytes of bytes, so three input bytes become four characters through two table look-ups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::base64 {

namespace detail {

inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value.
inline constexpr std::array<char, 8192> kPairs = [] {
  std::array<char, 8192> t{};
  for (std::size_t v = 0; v < 4096; ++v) {
    t[2 * v] = kAlphabet[v >> 6];
    t[2 * v + 1] = kAlphabet[v & 63];
  }
  return t;
}();

}  // namespace detail

inline constexpr std::size_t encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

inline void append(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  const std::size_t at = out.size();
  out.resize(at + encoded_size(n));
  char* dst = out.data() + at;
  const std::uint8_t* src = bytes.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, dst += 4) {
    const std::uint32_t v = (std::uint32_t{src[i]} << 16) | (std::uint32_t{src[i + 1]} << 8) | src[i + 2];
    const char* hi = &detail::kPairs[2 * (v >> 12)];
    const char* lo = &detail::kPairs[2 * (v & 0xFFF)];
    dst[0] = hi[0];
    dst[1] = hi[1];
    dst[2] = lo[0];
    dst[3] = lo[1];
  }
  if (const std::size_t rest = n - i; rest > 0) {
    const std::uint32_t v = (std::uint32_t{src[i]} << 16) | (rest == 2 ? std::uint32_t{src[i + 1]} << 8 : 0);
    dst[0] = detail::kAlphabet[v >> 18];
    dst[1] = detail::kAlphabet[(v >> 12) & 63];
    dst[2] = rest == 2 ? detail::kAlphabet[(v >> 6) & 63] : '=';
    dst[3] = '=';
  }
}

}  // namespace qv::base64
