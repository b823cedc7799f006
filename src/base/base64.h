// Standard Base64 with "=" padding. Image and point-cloud messages carry megabytes of bytes: on
// x86-64 processors with SSSE3 twelve input bytes become sixteen characters per step (the pshufb
// unpack and look-up of W. Muła and D. Lemire), elsewhere three bytes become four characters
// through two table look-ups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Encodes all n bytes, the last group padded; returns the end of the characters.
inline char* encode_scalar(char* dst, const std::uint8_t* src, std::size_t n) {
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, dst += 4) {
    const std::uint32_t v = (std::uint32_t{src[i]} << 16) | (std::uint32_t{src[i + 1]} << 8) | src[i + 2];
    const char* hi = &kPairs[2 * (v >> 12)];
    const char* lo = &kPairs[2 * (v & 0xFFF)];
    dst[0] = hi[0];
    dst[1] = hi[1];
    dst[2] = lo[0];
    dst[3] = lo[1];
  }
  if (const std::size_t rest = n - i; rest > 0) {
    const std::uint32_t v = (std::uint32_t{src[i]} << 16) | (rest == 2 ? std::uint32_t{src[i + 1]} << 8 : 0);
    dst[0] = kAlphabet[v >> 18];
    dst[1] = kAlphabet[(v >> 12) & 63];
    dst[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    dst[3] = '=';
    dst += 4;
  }
  return dst;
}

#if defined(__x86_64__)
// Encodes whole groups of 12 bytes while 16 can be read; returns the bytes consumed.
__attribute__((target("ssse3"))) inline std::size_t encode_ssse3(char* dst, const std::uint8_t* src, std::size_t n) {
  const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 12, dst += 16) {
    __m128i in = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), spread);
    // Each 32-bit lane holds three bytes; move its four 6-bit values into four bytes.
    const __m128i hi = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i lo = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    const __m128i values = _mm_or_si128(hi, lo);
    // 0..51 -> 0 or 13 (below 26), 52..61 -> 1..10, 62 -> 11, 63 -> 12: the index of its offset.
    __m128i index = _mm_subs_epu8(values, _mm_set1_epi8(51));
    index = _mm_or_si128(index, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
    const __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(offsets, index), values);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), chars);
  }
  return i;
}

inline bool has_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
#endif

}  // namespace detail

inline constexpr std::size_t encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes the encoding of the bytes at dst (encoded_size(n) characters of room); returns its end.
inline char* encode(char* dst, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* src = bytes.data();
  std::size_t n = bytes.size();
#if defined(__x86_64__)
  if (n >= 16 && detail::has_ssse3()) {
    const std::size_t done = detail::encode_ssse3(dst, src, n);
    dst += done / 3 * 4;
    src += done;
    n -= done;
  }
#endif
  return detail::encode_scalar(dst, src, n);
}

inline void append(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t at = out.size();
  out.resize(at + encoded_size(bytes.size()));
  encode(out.data() + at, bytes);
}

}  // namespace qv::base64
