// The shortest decimal digits of a double, which both the writer and the type errors lay out.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace json {

struct ShortestDigits {
  bool negative = false;
  std::string digits;  // no leading zeros (one "0" for zero)
  int exp10 = 0;       // the exponent of the first digit
};

// The fewest digits that read back as f (finite): f = ±d.ddd × 10^exp10.
inline ShortestDigits shortest_digits(double f) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  ShortestDigits out;
  if (!sci.empty() && sci[0] == '-') {
    out.negative = true;
    sci.remove_prefix(1);
  }
  std::size_t e_at = sci.find('e');
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exp_text = sci.substr(e_at + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), out.exp10);
  return out;
}

// f (finite) in plain positional decimals over its shortest digits: large magnitudes end in zeros
// up to the point, small ones have zeros after it, an integral value has no fraction, and -0 keeps
// its sign. Printing in fixed form instead would show the exact binary value (1e23 as
// 99999999999999991611392).
inline std::string positional_text(double f) {
  const ShortestDigits s = shortest_digits(f);
  const int length = static_cast<int>(s.digits.size());
  std::string out;
  if (s.negative) out.push_back('-');
  if (s.exp10 >= length - 1) {
    out += s.digits;
    out.append(static_cast<std::size_t>(s.exp10 - (length - 1)), '0');
  } else if (s.exp10 >= 0) {
    const auto point = static_cast<std::size_t>(s.exp10 + 1);
    out.append(s.digits, 0, point);
    out.push_back('.');
    out.append(s.digits, point);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-s.exp10 - 1), '0');
    out += s.digits;
  }
  return out;
}

}  // namespace json
