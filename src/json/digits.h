// The shortest decimal digits of a double, which the writer, the type errors and the message
// decoders lay out.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace json {

struct ShortestDigits {
  bool negative = false;
  int exp10 = 0;  // the exponent of the first digit
  int length = 0;
  char buf[24] = {};  // the digits: no leading zeros (one "0" for zero)

  std::string_view digits() const { return {buf, static_cast<std::size_t>(length)}; }
};

// The fewest digits that read back as f (finite): f = ±d.ddd × 10^exp10. Allocates nothing, as it
// runs once per float of every decoded message.
inline ShortestDigits shortest_digits(double f) {
  char sci[64];
  auto r = std::to_chars(sci, sci + sizeof sci, f, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  ShortestDigits out;
  if (p < end && *p == '-') {
    out.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') out.buf[out.length++] = *p;
  }
  if (p < end) ++p;  // the 'e'
  if (p < end && *p == '+') ++p;
  std::from_chars(p, end, out.exp10);
  return out;
}

// Plain positional notation, never an exponent: "-0.0000001", "1000000000000000000000"; a whole value
// is followed by `whole_suffix` (".0" or nothing).
inline void append_positional(std::string& out, const ShortestDigits& shortest, std::string_view whole_suffix) {
  const std::string_view digits = shortest.digits();
  if (shortest.negative) out.push_back('-');
  const int point = shortest.exp10 + 1;  // digits before the decimal point
  const int length = shortest.length;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= length) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += whole_suffix;
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  }
}

}  // namespace json
