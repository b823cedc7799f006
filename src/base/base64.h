// Standard Base64 with "=" padding. Image and point-cloud messages carry megabytes of bytes: on
// x86-64 processors the bytes go through the vector unpack and look-up of W. Muła and D. Lemire,
// 48 bytes to 64 characters per step with AVX-512 VBMI, 24 to 32 with AVX2, 12 to 16 with SSSE3;
// elsewhere three bytes become four characters through two table look-ups.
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

// The same as encode_ssse3 in each 128-bit half: twelve bytes each, 24 per step while 28 can be
// read.
__attribute__((target("avx2"))) inline std::size_t encode_avx2(char* dst, const std::uint8_t* src, std::size_t n) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4, 7,
                                          6, 8, 7, 10, 9, 11, 10);
  const __m256i offsets = _mm256_setr_epi8(
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '+' - 62, '/' - 63, 'A', 0, 0, 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  std::size_t i = 0;
  for (; i + 28 <= n; i += 24, dst += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 12));
    const __m256i in = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
    const __m256i hi =
        _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    const __m256i lo =
        _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(hi, lo);
    __m256i index = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    index = _mm256_or_si256(index, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values),
                                                    _mm256_set1_epi8(13)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_add_epi8(_mm256_shuffle_epi8(offsets, index), values));
  }
  return i;
}

// 48 bytes per step while 64 can be read: one byte permute puts each group's three bytes in the
// order the multishift wants, which takes each character's six bits out of its 64-bit lane, and a
// second permute looks the characters up in the alphabet.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline std::size_t encode_vbmi(char* dst,
                                                                                      const std::uint8_t* src,
                                                                                      std::size_t n) {
  const __m512i order = _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                                          0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                                          0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
  const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);
  const __m512i alphabet = _mm512_loadu_si512(kAlphabet);
  std::size_t i = 0;
  // The zero-masking forms with every lane kept: the plain ones start from an undefined register,
  // which g++ 12 takes for an uninitialized read.
  const __mmask64 all = ~__mmask64{0};
  for (; i + 64 <= n; i += 48, dst += 64) {
    const __m512i in = _mm512_maskz_permutexvar_epi8(all, order, _mm512_loadu_si512(src + i));
    const __m512i values = _mm512_maskz_multishift_epi64_epi8(all, shifts, in);
    _mm512_storeu_si512(dst, _mm512_maskz_permutexvar_epi8(all, values, alphabet));
  }
  return i;
}

inline bool has_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
inline bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
inline bool has_vbmi() {
  static const bool yes = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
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
  auto step = [&](std::size_t done) {
    dst += done / 3 * 4;
    src += done;
    n -= done;
  };
  if (n >= 64 && detail::has_vbmi()) step(detail::encode_vbmi(dst, src, n));
  if (n >= 28 && detail::has_avx2()) step(detail::encode_avx2(dst, src, n));
  if (n >= 16 && detail::has_ssse3()) step(detail::encode_ssse3(dst, src, n));
#endif
  return detail::encode_scalar(dst, src, n);
}

inline void append(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t at = out.size();
  out.resize(at + encoded_size(bytes.size()));
  encode(out.data() + at, bytes);
}

}  // namespace qv::base64
