#include "cli/values.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "base/utf8.h"

namespace cli {
namespace {

bool has_non_whitespace(std::string_view s) { return !qv::utf8::trim_white_space(s).empty(); }

const ValueError kEmpty = ValueError::invalid("cannot be empty");

}  // namespace

std::string quoted_form(std::string_view text) { return qv::utf8::debug_quoted(text, qv::utf8::IllFormed::hex_bytes); }

ValueResult<std::string> parse_non_blank(std::string_view raw) {
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  if (!has_non_whitespace(raw)) return qv::fail(kEmpty);
  return std::string(raw);
}

ValueResult<std::string> parse_id(std::string_view raw) {
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  const std::string_view trimmed = qv::utf8::trim_white_space(raw);
  if (trimmed.empty()) return qv::fail(kEmpty);
  return std::string(trimmed);
}

ValueResult<std::string> parse_trimmed(std::string_view raw) {
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  return std::string(qv::utf8::trim_white_space(raw));
}

ValueResult<std::string> parse_empty_or_non_blank(std::string_view raw) {
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  if (raw.empty()) return std::string();
  if (!has_non_whitespace(raw)) return qv::fail(kEmpty);
  return std::string(raw);
}

ValueResult<std::string> parse_new_key(std::string_view raw) {
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  if (!has_non_whitespace(raw)) return qv::fail(kEmpty);
  if (qv::utf8::trim_white_space(raw).size() != raw.size()) {
    return qv::fail(ValueError::invalid(fmt::format(
        "{} cannot start or end with whitespace; remove the leading or trailing whitespace", quoted_form(raw))));
  }
  return std::string(raw);
}

ValueResult<bool> parse_bool(std::string_view raw) {
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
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
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  const ValueError bad = ValueError::invalid(fmt::format("must be an integer between 1 and {}", kMaxListLimit));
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
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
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
  const std::int64_t v =
      d->negative ? static_cast<std::int64_t>(0 - d->magnitude) : static_cast<std::int64_t>(d->magnitude);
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
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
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
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  const auto value = decimal_double(raw);
  if (!value || (*value < 0 && *value != 0)) {
    return qv::fail(ValueError::invalid("must be a non-negative number of seconds"));
  }
  return *value + 0.0;
}

ValueResult<double> parse_f64(std::string_view raw) {
  if (!qv::utf8::valid(raw)) return qv::fail(ValueError::utf8());
  const auto value = decimal_double(raw);
  if (!value) return qv::fail(ValueError::invalid("invalid float literal"));
  return *value;
}

namespace {

std::string_view format_name(output::Format f) {
  switch (f) {
    case output::Format::table:
      return "table";
    case output::Format::json:
      return "json";
    case output::Format::csv:
      return "csv";
  }
  return "table";
}

}  // namespace

std::optional<output::Format> format_from_name(std::string_view name) {
  for (auto f : {output::Format::table, output::Format::json, output::Format::csv}) {
    if (format_name(f) == name) return f;
  }
  return std::nullopt;
}

std::optional<ConfigKey> config_key_from_name(std::string_view name) {
  if (name == "project-id") return ConfigKey::project_id;
  return std::nullopt;
}

}  // namespace cli
