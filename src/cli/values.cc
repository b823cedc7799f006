#include "cli/values.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <utf8proc.h>

namespace cli {
namespace {

// Decodes one UTF-8 sequence at `i` (strict: no overlong forms, surrogates or values past
// U+10FFFF). Returns the length, or 0 when the bytes there are not valid UTF-8.
std::size_t decode(std::string_view s, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

// Length of the last code point of valid UTF-8 text ending at `end`.
std::size_t last_length(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return end - start;
}

bool has_non_whitespace(std::string_view s) { return !trim_unicode_whitespace(s).empty(); }

const ValueError kEmpty = ValueError::invalid("cannot be empty");

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = decode(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  char32_t cp = 0;
  while (begin < text.size()) {
    const std::size_t n = decode(text, begin, cp);
    if (n == 0 || !is_unicode_whitespace(cp)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t n = last_length(text, end);
    if (decode(text, end - n, cp) != n || !is_unicode_whitespace(cp)) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::string quoted_form(std::string_view text) {
  std::string out = "\"";
  char32_t cp = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = decode(text, i, cp);
    if (n == 0) {
      out += fmt::format("\\x{{{:x}}}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default: {
        const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
        const bool hidden = cat == UTF8PROC_CATEGORY_CC || cat == UTF8PROC_CATEGORY_CF ||
                            cat == UTF8PROC_CATEGORY_CS || cat == UTF8PROC_CATEGORY_CO ||
                            cat == UTF8PROC_CATEGORY_CN || cat == UTF8PROC_CATEGORY_ZL ||
                            cat == UTF8PROC_CATEGORY_ZP ||
                            (cat == UTF8PROC_CATEGORY_ZS && cp != ' ');
        const bool combining = cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME;
        if (hidden || combining) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(text.substr(i, n));
        }
      }
    }
    i += n;
  }
  out += '"';
  return out;
}

ValueResult<std::string> parse_non_blank(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  if (!has_non_whitespace(raw)) return qv::fail(kEmpty);
  return std::string(raw);
}

ValueResult<std::string> parse_id(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  const std::string_view trimmed = trim_unicode_whitespace(raw);
  if (trimmed.empty()) return qv::fail(kEmpty);
  return std::string(trimmed);
}

ValueResult<std::string> parse_trimmed(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  return std::string(trim_unicode_whitespace(raw));
}

ValueResult<std::string> parse_empty_or_non_blank(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  if (raw.empty()) return std::string();
  if (!has_non_whitespace(raw)) return qv::fail(kEmpty);
  return std::string(raw);
}

ValueResult<std::string> parse_new_key(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  if (!has_non_whitespace(raw)) return qv::fail(kEmpty);
  if (trim_unicode_whitespace(raw).size() != raw.size()) {
    return qv::fail(ValueError::invalid(
        fmt::format("{} cannot start or end with whitespace; remove the leading or trailing whitespace",
                    quoted_form(raw))));
  }
  return std::string(raw);
}

ValueResult<bool> parse_bool(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  static constexpr std::array<std::string_view, 6> kTrue = {"true", "True", "TRUE", "t", "T", "1"};
  static constexpr std::array<std::string_view, 6> kFalse = {"false", "False", "FALSE", "f", "F", "0"};
  for (auto s : kTrue) {
    if (raw == s) return true;
  }
  for (auto s : kFalse) {
    if (raw == s) return false;
  }
  return qv::fail(ValueError::invalid(fmt::format("invalid boolean value: {}", quoted_form(raw))));
}

ValueResult<std::int64_t> parse_list_limit(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  const ValueError bad =
      ValueError::invalid(fmt::format("must be an integer between 1 and {}", kMaxListLimit));
  std::string_view digits = raw;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return qv::fail(bad);
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return qv::fail(bad);
  if (negative || magnitude < 1 || magnitude > static_cast<std::uint64_t>(kMaxListLimit)) {
    return qv::fail(bad);
  }
  return static_cast<std::int64_t>(magnitude);
}

namespace {

// Sign and digits of a decimal integer, or the number reader's reason.
struct Decimal {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

ValueResult<Decimal> read_decimal(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  if (raw.empty()) return qv::fail(ValueError::invalid("cannot parse integer from empty string"));
  Decimal d;
  std::string_view digits = raw;
  if (digits[0] == '+' || digits[0] == '-') {
    d.negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return qv::fail(ValueError::invalid("invalid digit found in string"));
  for (char c : digits) {
    if (c < '0' || c > '9') return qv::fail(ValueError::invalid("invalid digit found in string"));
  }
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d.magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return qv::fail(ValueError::invalid(d.negative ? "number too small to fit in target type"
                                                   : "number too large to fit in target type"));
  }
  return d;
}

template <typename T>
ValueResult<T> out_of_range(T value, T min, T max) {
  return qv::fail(ValueError::invalid(fmt::format("{} is not in {}..={}", value, min, max)));
}

}  // namespace

ValueResult<std::int64_t> parse_i64_in(std::string_view raw, std::int64_t min, std::int64_t max) {
  auto d = read_decimal(raw);
  if (!d.ok()) return qv::fail(std::move(d.error()));
  constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;
  if (d->magnitude > (d->negative ? kMaxMagnitude : kMaxMagnitude - 1)) {
    return qv::fail(ValueError::invalid(d->negative ? "number too small to fit in target type"
                                                    : "number too large to fit in target type"));
  }
  const std::int64_t v = d->negative ? static_cast<std::int64_t>(0 - d->magnitude)
                                     : static_cast<std::int64_t>(d->magnitude);
  if (v < min || v > max) return out_of_range(v, min, max);
  return v;
}

ValueResult<std::uint64_t> parse_u64_in(std::string_view raw, std::uint64_t min, std::uint64_t max) {
  auto d = read_decimal(raw);
  if (!d.ok()) return qv::fail(std::move(d.error()));
  if (d->negative && d->magnitude != 0) return qv::fail(ValueError::invalid("invalid digit found in string"));
  if (d->magnitude < min || d->magnitude > max) return out_of_range(d->magnitude, min, max);
  return d->magnitude;
}

ValueResult<std::string> parse_text(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  return std::string(raw);
}

namespace {

// The decimal form with optional sign, fraction and exponent; no hex, no inf or nan words.
std::optional<double> decimal_double(std::string_view body) {
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  // from_chars takes no "+" and accepts hex only on request; the default general format is the
  // plain decimal form with optional fraction and exponent, plus inf/nan words (rejected below).
  double value = 0;
  if (body.empty() || body[0] == '+') return std::nullopt;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses what rounds past the double range; reading rounds it instead: too
    // small is zero (or a subnormal), too large is infinite and refused below.
    value = std::strtod(std::string(body).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

ValueResult<double> parse_non_negative_seconds(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  const auto value = decimal_double(raw);
  if (!value || (*value < 0 && *value != 0)) {
    return qv::fail(ValueError::invalid("must be a non-negative number of seconds"));
  }
  return *value + 0.0;
}

ValueResult<double> parse_f64(std::string_view raw) {
  if (!is_valid_utf8(raw)) return qv::fail(ValueError::utf8());
  const auto value = decimal_double(raw);
  if (!value) return qv::fail(ValueError::invalid("invalid float literal"));
  return *value;
}

std::string_view format_name(output::Format f) {
  switch (f) {
    case output::Format::table: return "table";
    case output::Format::json: return "json";
    case output::Format::csv: return "csv";
  }
  return "table";
}

std::optional<output::Format> format_from_name(std::string_view name) {
  for (auto f : {output::Format::table, output::Format::json, output::Format::csv}) {
    if (format_name(f) == name) return f;
  }
  return std::nullopt;
}

std::string_view config_key_name(ConfigKey) { return "project-id"; }

std::optional<ConfigKey> config_key_from_name(std::string_view name) {
  if (name == "project-id") return ConfigKey::project_id;
  return std::nullopt;
}

}  // namespace cli
