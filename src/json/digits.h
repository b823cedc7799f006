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

// The digits laid out positionally, never with an exponent, and without a fraction when the value
// is whole: "2", "2.5", "0.0000001", "1000000000000000000000".
inline std::string positional(const ShortestDigits& s) {
  std::string out = s.negative ? "-" : "";
  const int point = s.exp10 + 1;  // digits before the decimal point
  const int length = static_cast<int>(s.digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += s.digits;
  } else if (point >= length) {
    out += s.digits;
    out.append(static_cast<std::size_t>(point - length), '0');
  } else {
    out.append(s.digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(s.digits, static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace json
