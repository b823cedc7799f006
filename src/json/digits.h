// The shortest decimal digits of a double, which the writer, the type errors and the message
// decoders lay out. Decoded sensor messages are mostly floats, so both steps avoid loops that wait
// on each other and calls for small copies.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace json {

struct ShortestDigits {
  bool negative = false;
  int exp10 = 0;  // the exponent of the first digit
  int length = 0;
  char buf[32] = {};  // the first `length` are the digits: no leading zeros (one "0" for zero)

  std::string_view digits() const { return {buf, static_cast<std::size_t>(length)}; }
};

namespace detail {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline void write_pair(char* p, std::uint32_t d) { std::memcpy(p, &kDigitPairs[2 * d], 2); }

inline int digit_count(std::uint32_t v) {
  int n = 1;
  for (std::uint32_t limit = 10; n < 10 && v >= limit; limit *= 10) ++n;
  return n;
}

// The digits of v at p, no leading zeros; returns their count. Pairs are filled from the end.
inline int write_u32(char* p, std::uint32_t v) {
  const int n = digit_count(v);
  int at = n;
  while (v >= 100) {
    at -= 2;
    write_pair(p + at, v % 100);
    v /= 100;
  }
  if (v >= 10) {
    write_pair(p, v);
  } else {
    p[0] = static_cast<char>('0' + v);
  }
  return n;
}

// Exactly eight digits of v (below 10^8), leading zeros kept: four independent pairs.
inline void write_8_digits(char* p, std::uint32_t v) {
  const std::uint32_t hi = v / 10000, lo = v % 10000;
  write_pair(p, hi / 100);
  write_pair(p + 2, hi % 100);
  write_pair(p + 4, lo / 100);
  write_pair(p + 6, lo % 100);
}

// The decimal digits of a significand (below 10^17); returns their count.
inline int write_significand(char* p, std::uint64_t v) {
  if (v < 100000000) return write_u32(p, static_cast<std::uint32_t>(v));
  const int n = write_u32(p, static_cast<std::uint32_t>(v / 100000000));
  write_8_digits(p + n, static_cast<std::uint32_t>(v % 100000000));
  return n + 8;
}

}  // namespace detail

// The fewest digits that read back as f (finite): f = ±d.ddd × 10^exp10, the closest of them to f
// when several are as short. Allocates nothing; fmt's Dragonbox (exported by libfmt, which the
// program links anyway) finds them in a fraction of the time std::to_chars takes.
inline ShortestDigits shortest_digits(double f) {
  ShortestDigits out;
  out.negative = std::signbit(f);
  if (f == 0) {
    out.buf[0] = '0';
    out.length = 1;
    return out;
  }
  const auto dec = fmt::detail::dragonbox::to_decimal(std::fabs(f));
  out.length = detail::write_significand(out.buf, dec.significand);
  out.exp10 = dec.exponent + out.length - 1;
  return out;
}

// Room enough for any positional layout: a sign, 324 zeros after the point at most, 17 digits, a
// suffix, and the slack of the fixed-size copies below.
inline constexpr std::size_t kPositionalMax = 400;

// Plain positional notation, never an exponent: "-0.0000001", "1000000000000000000000"; a whole value
// is followed by `whole_suffix` (".0" or nothing, at most 8 characters). Writes at p (kPositionalMax
// characters of room) and returns the end. The digits are moved in fixed blocks of 32, past the end
// of what is kept.
inline char* write_positional(char* p, const ShortestDigits& shortest, std::string_view whole_suffix) {
  if (shortest.negative) *p++ = '-';
  const int point = shortest.exp10 + 1;  // digits before the decimal point
  const int length = shortest.length;
  const char* digits = shortest.buf;
  if (point <= 0) {
    const int zeros = -point;
    std::memcpy(p, "0.", 2);
    if (zeros <= 32) {
      std::memset(p + 2, '0', 32);
    } else {
      std::memset(p + 2, '0', static_cast<std::size_t>(zeros));
    }
    std::memcpy(p + 2 + zeros, digits, 32);
    return p + 2 + zeros + length;
  }
  if (point >= length) {
    std::memcpy(p, digits, 32);
    if (point - length <= 32) {
      std::memset(p + length, '0', 32);
    } else {
      std::memset(p + length, '0', static_cast<std::size_t>(point - length));
    }
    p += point;
    char suffix[8] = {};
    std::memcpy(suffix, whole_suffix.data(), std::min<std::size_t>(whole_suffix.size(), 8));
    std::memcpy(p, suffix, 8);
    return p + whole_suffix.size();
  }
  std::memcpy(p, digits, 32);
  std::memcpy(p + point + 1, digits + point, 32 - static_cast<std::size_t>(point));
  p[point] = '.';
  return p + length + 1;
}

inline void append_positional(std::string& out, const ShortestDigits& shortest, std::string_view whole_suffix) {
  char buf[kPositionalMax];
  out.append(buf, static_cast<std::size_t>(write_positional(buf, shortest, whole_suffix) - buf));
}

// f (finite) in plain positional decimals over its shortest digits, an integral value without a
// fraction. Printing in fixed form instead would show the exact binary value (1e23 as
// 99999999999999991611392).
inline std::string positional_text(double f) {
  std::string out;
  append_positional(out, shortest_digits(f), "");
  return out;
}

}  // namespace json
