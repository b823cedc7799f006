// Strict UTF-8 decoding shared by the text handling of every module.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::utf8 {

// U+FFFD REPLACEMENT CHARACTER, encoded.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
  char32_t cp;      // the scalar value when ok, else 0
  std::size_t len;  // its length, or the length of the maximal ill-formed subpart (at least 1)
  bool ok;
};

// Decodes the sequence at s[i] (i < s.size()). The bytes are checked one by one against the ranges
// of well-formed UTF-8, so an ill-formed sequence ends at the first byte that no well-formed
// sequence could have there: "\x80\x80" is two maximal subparts and "\xE2\x82A" one.
inline Decoded next(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1, true};
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;  // no overlong forms
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {0, k, false};
    const unsigned char d = b(i + k);
    if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) return {0, k, false};
    cp = (cp << 6) | (d & 0x3F);
  }
  return {cp, need + 1, true};
}

// Decodes the scalar value at s[i] (i < s.size()) into cp; returns its length in bytes (1 to 4),
// or 0 when the bytes there are not well-formed UTF-8 (cp is then left as it was).
inline std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  const Decoded d = next(s, i);
  if (!d.ok) return 0;
  cp = d.cp;
  return d.len;
}

// Length (at least 1) of the maximal subpart of the ill-formed sequence at s[i]: the longest
// prefix that could still begin a well-formed sequence. At a well-formed sequence, its length.
inline std::size_t ill_formed_length(std::string_view s, std::size_t i) { return next(s, i).len; }

inline bool valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = next(s, i);
    if (!d.ok) return false;
    i += d.len;
  }
  return true;
}

// The text with each maximal ill-formed subpart replaced by one U+FFFD.
inline std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = next(s, i);
    if (d.ok) {
      out.append(s.substr(i, d.len));
    } else {
      out.append(kReplacement);
    }
    i += d.len;
  }
  return out;
}

// Unicode White_Space, the set that trimming and word splitting use.
inline constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without White_Space at either end. Ill-formed bytes are not white space.
inline std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = next(s, i);
    if (!(d.ok && is_white_space(d.cp))) {
      if (begin == s.size()) begin = i;
      end = i + d.len;
    }
    i += d.len;
  }
  if (begin >= end) return s.substr(s.size());
  return s.substr(begin, end - begin);
}

// Appends the encoding of a scalar value (at most U+10FFFF).
inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace qv::utf8
