// Compact JSON output: no white space, short escapes, shortest floats.
#include <cmath>

#include "base/utf8.h"
#include "json/digits.h"
#include "json/record.h"

namespace json {

void append_double(std::string& out, double f) {
  // The shortest digits that read back, laid out as plain decimals for moderate exponents and
  // as "1.5e-7" / "1e20" beyond them.
  const ShortestDigits shortest = shortest_digits(f);
  const std::string_view digits = shortest.digits();
  if (shortest.negative) out.push_back('-');
  const int length = static_cast<int>(digits.size());
  const int k = shortest.exp10 - (length - 1);  // exponent of the last digit
  const int kk = length + k;                    // place of the decimal point
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
}

namespace {

// Printable ASCII other than the quote and the backslash: copied as it is.
inline bool plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace

void Writer::separate() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
}

void Writer::null() {
  separate();
  out_ += "null";
}

void Writer::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
}

void Writer::number(std::uint64_t u) {
  separate();
  out_ += std::to_string(u);
}

void Writer::number(std::int64_t i) {
  separate();
  out_ += std::to_string(i);
}

void Writer::number(double f) {
  separate();
  if (!std::isfinite(f)) {
    out_ += "null";  // JSON has no NaN or infinity
    return;
  }
  append_double(out_, f);
}

void Writer::string(std::string_view s) {
  separate();
  static constexpr char hex[] = "0123456789abcdef";
  out_.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    // Runs that need no escape (Base64 text is one long run) are copied whole.
    std::size_t run = i;
    while (run < s.size() && plain_ascii(static_cast<unsigned char>(s[run]))) ++run;
    if (run > i) {
      out_.append(s.data() + i, run - i);
      i = run;
      if (i == s.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (c < 0x20) {
            out_ += "\\u00";
            out_.push_back(hex[c >> 4]);
            out_.push_back(hex[c & 0xF]);
          } else {
            out_.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // Multi-byte sequences are copied when well formed; each other byte becomes U+FFFD.
    char32_t cp = 0;
    if (std::size_t n = qv::utf8::decode(s, i, cp)) {
      out_.append(s.substr(i, n));
      i += n;
    } else {
      if (!fault_) fault_ = std::string("invalid UTF-8 in a text value at byte ").append(std::to_string(i));
      out_ += qv::utf8::kReplacement;
      ++i;
    }
  }
  out_.push_back('"');
}

void Writer::begin_array() {
  separate();
  out_.push_back('[');
  need_comma_ = false;
}

void Writer::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

void Writer::begin_object() {
  separate();
  out_.push_back('{');
  need_comma_ = false;
}

void Writer::key(std::string_view k) {
  string(k);
  out_.push_back(':');
  need_comma_ = false;
}

void Writer::end_object() {
  out_.push_back('}');
  need_comma_ = true;
}

void Writer::held(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return null();
    case Value::Kind::Bool:
      return boolean(v.boolean);
    case Value::Kind::Unsigned:
      return number(v.u);
    case Value::Kind::Signed:
      return number(v.i);
    case Value::Kind::Float:
      return number(v.f);
    case Value::Kind::String:
      return string(v.string);
    case Value::Kind::Array:
      begin_array();
      for (const auto& item : v.items) held(item);
      return end_array();
    case Value::Kind::Object:
      begin_object();
      for (const auto& [k, item] : v.members) {
        key(k);
        held(item);
      }
      return end_object();
  }
}

}  // namespace json
