// Value parsers attached to command-line arguments, and the two value enums of the front end.
// Each parser takes the raw bytes the operating system gave and returns the typed value or the
// reason it refused them; the tree code (args.h) frames the reason as a parse error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "output.h"

namespace cli {

struct ValueError {
  enum class Kind { invalid_utf8, invalid_value };
  Kind kind = Kind::invalid_value;
  std::string message;  // the reason, e.g. "cannot be empty"; empty for invalid_utf8

  static ValueError invalid(std::string message) { return {Kind::invalid_value, std::move(message)}; }
  static ValueError utf8() { return {Kind::invalid_utf8, {}}; }
};

template <typename T>
using ValueResult = qv::Result<T, ValueError>;

// The keys of the `config` command.
enum class ConfigKey { project_id };

// The value in double quotes with backslash escapes for quotes, backslashes, control characters,
// other non-printable characters and combining marks (\u{hex}). Invalid bytes become \x{hex}.
std::string quoted_form(std::string_view text);

// Text with at least one non-whitespace character, unchanged.
ValueResult<std::string> parse_non_blank(std::string_view raw);
// Identifiers: trimmed, and not empty after trimming.
ValueResult<std::string> parse_id(std::string_view raw);
// Any text, trimmed (may become empty).
ValueResult<std::string> parse_trimmed(std::string_view raw);
// The empty text, or text with a non-whitespace character, unchanged.
ValueResult<std::string> parse_empty_or_non_blank(std::string_view raw);
// A new key: non-blank and without white space at either end.
ValueResult<std::string> parse_new_key(std::string_view raw);
// Exactly one of true/True/TRUE/t/T/1 or false/False/FALSE/f/F/0.
ValueResult<bool> parse_bool(std::string_view raw);
// A decimal integer from 1 to 2000.
ValueResult<std::int64_t> parse_list_limit(std::string_view raw);
// A finite, non-negative decimal number; -0 gives 0.
ValueResult<double> parse_non_negative_seconds(std::string_view raw);
// A finite decimal number with optional sign, fraction and exponent; else "invalid float literal".
ValueResult<double> parse_f64(std::string_view raw);

inline constexpr std::int64_t kMaxListLimit = 2000;

// Decimal integers of a type's range within [min, max]: an optional sign and digits only.
// Refusals: "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type", "number too small to fit in target type", and
// "{} is not in {}..={}" for a number outside [min, max].
ValueResult<std::int64_t> parse_i64_in(std::string_view raw, std::int64_t min, std::int64_t max);
ValueResult<std::uint64_t> parse_u64_in(std::string_view raw, std::uint64_t min, std::uint64_t max);

using TextParser = ValueResult<std::string> (*)(std::string_view);

// Text that only has to be valid UTF-8; kept exactly as typed.
ValueResult<std::string> parse_text(std::string_view raw);

// The `--format` option every list and get command carries.
struct FormatArgs {
  output::Format format = output::Format::table;
};

// Value enums: exact, case-sensitive names.
std::optional<output::Format> format_from_name(std::string_view name);
std::optional<ConfigKey> config_key_from_name(std::string_view name);

}  // namespace cli
