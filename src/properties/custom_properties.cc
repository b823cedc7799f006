/*
 * Types `key:value` texts by looking each key up in a set of definitions and converting the value
 * to the JSON kind that its definition names. Fetching, when there is anything to type, comes
 * first, and the first text that fails ends the work with its message. Numbers take the longest
 * path: the text is split into parts, rebuilt in one canonical form, read as a double, and then
 * stored as an integer if its shortest digits allow. Checks and removals for edits stand apart and
 * need no definitions.
 */
#include "properties/custom_properties.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <fmt/core.h>

#include "api/client.h"
#include "cli/values.h"
#include "json/any.h"
#include "json/digits.h"

namespace custom_properties {
namespace {

// Compares against ASCII digits alone, so the locale has no say and bytes above 127, which may be
// negative as char, are simply not digits.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The accepted decimal form split into its parts: [sign] (digits [. digits] | . digits)
// [(e|E) [sign] digits].
struct DecimalParts {
  bool negative = false;
  // The three views point into the text given to decimal_parts, so they are valid only as long as
  // that text is.
  std::string_view whole;
  std::string_view fraction;
  bool exponent_negative = false;
  std::string_view exponent;
};

// Walks the text once from left to right with i as the shared position. "-1.5e+3" gives negative,
// whole "1", fraction "5" and exponent "3"; a part that is missing stays empty.
std::optional<DecimalParts> decimal_parts(std::string_view s) {
  DecimalParts p;
  std::size_t i = 0;
  // Advances i past a run of digits and returns the run, which may be empty; the callers decide
  // whether empty is acceptable.
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return s.substr(from, i - from);
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) p.negative = s[i++] == '-';
  p.whole = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    p.fraction = digits();
  }
  // One side of the point may be empty but not both: "5." and ".5" pass, while "", "+" and "." are
  // refused.
  if (p.whole.empty() && p.fraction.empty()) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) p.exponent_negative = s[i++] == '-';
    p.exponent = digits();
    // An exponent letter without digits, as in "1e" or "1e+", refuses the whole text instead of
    // being dropped.
    if (p.exponent.empty()) return std::nullopt;
  }
  // Leftover characters refuse the text, which covers trailing spaces, "1,5", "0x10" and the words
  // such as "inf", which already fail for lack of digits.
  if (i != s.size()) return std::nullopt;
  return p;
}

// Whether a value out of the double range is too large (else too small): the place of its first
// significant digit against the exponent.
bool overflows(const DecimalParts& p) {
  std::int64_t exponent = 0;
  for (char c : p.exponent) {
    // The cap keeps the next step at no more than 10'000'000'009, far inside 64 bits, however many
    // digits the exponent has. The sign of the sum below still comes out right for texts of any
    // realistic length.
    exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
  }
  if (p.exponent_negative) exponent = -exponent;
  std::int64_t place = 0;
  if (auto at = p.whole.find_first_not_of('0'); at != std::string_view::npos) {
    // Counts from the first nonzero digit: "0012" has size 4 and its first one at 2, giving place
    // 1, the tens.
    place = static_cast<std::int64_t>(p.whole.size() - at) - 1;
  } else if (auto f = p.fraction.find_first_not_of('0'); f != std::string_view::npos) {
    // In ".05" the first nonzero digit is at index 1, giving place -2, as in 5e-2.
    place = -static_cast<std::int64_t>(f) - 1;
  }
  // Meant for values already known to be out of range, where the sign is enough: "1e400" gives 400
  // and is too large, "1e-400" gives -400 and is too small.
  return place + exponent > 0;
}

// The nearest double (ties to even), ±0 below the range; none when infinite. The words inf,
// infinity and nan are of the accepted form but never finite, so they are refused with the rest.
std::optional<double> nearest_double(std::string_view text) {
  auto p = decimal_parts(text);
  if (!p) return std::nullopt;
  // std::from_chars takes no leading plus sign, so the text is rebuilt with at most a minus and
  // with digits on both sides of the point: "+.5E+3" becomes "0.5e3".
  std::string canonical = p->negative ? "-" : "";
  canonical += p->whole.empty() ? "0" : p->whole;
  canonical += '.';
  canonical += p->fraction.empty() ? "0" : p->fraction;
  if (!p->exponent.empty()) {
    canonical += p->exponent_negative ? "e-" : "e";
    canonical += p->exponent;
  }
  double value = 0;
  const char* end = canonical.data() + canonical.size();
  auto [ptr, ec] = std::from_chars(canonical.data(), end, value, std::chars_format::general);
  // On this error from_chars leaves value unmodified and doesn't say which end was passed, so the
  // direction is worked out from the parts.
  if (ec == std::errc::result_out_of_range) {
    if (overflows(*p)) return std::nullopt;
    return p->negative ? -0.0 : 0.0;
  }
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The stored value of one text under its definition, or the refusal.
qv::Result<json::Any, std::string> typed_value(const CustomPropertyDefinition& definition, std::string_view value) {
  const std::string& type = definition.value_type;
  if (type == "string" || type == "multiline-string") return json::Any(std::string(value));
  if (type == "number") {
    if (auto number = number_value(value)) return std::move(*number);
    return qv::fail(fmt::format("invalid value for number: {}", value));
  }
  if (type == "boolean") {
    auto b = cli::parse_bool(value);
    if (b) return json::Any(*b);
    return qv::fail(fmt::format("invalid value for boolean: {}", value));
  }
  if (type == "enum" || type == "multi-enum") {
    const auto& allowed = definition.enum_values;
    // Compared byte for byte, so "red" does not match "Red". For a multi-enum this checks one
    // element, and the caller does the gathering.
    if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) {
      return json::Any(std::string(value));
    }
    return qv::fail(fmt::format("invalid enum value: {}", value));
  }
  return qv::fail(fmt::format("unsupported type: {}", type));
}

}  // namespace

// "4.2e1" is read as 42, laid out as "42", has no point and becomes unsigned. "1e20" has no point
// either, but its 21 digits don't fit 64 bits, so it falls through to the double at the end.
std::optional<json::Any> number_value(std::string_view text) {
  auto value = nearest_double(text);
  if (!value) return std::nullopt;
  // The positional text decides the JSON kind, as a JSON reader would take it.
  const std::string positional = json::positional_text(*value);
  const char* begin = positional.data();
  const char* end = begin + positional.size();
  if (positional.find('.') == std::string::npos) {
    if (positional[0] != '-') {
      std::uint64_t u = 0;
      auto r = std::from_chars(begin, end, u);
      if (r.ec == std::errc() && r.ptr == end) return json::Any(u);
    } else if (positional != "-0") {
      std::int64_t i = 0;
      auto r = std::from_chars(begin, end, i);
      // Fit is judged on the shortest digits, not the text typed in: -9223372036854775808 is laid
      // out as -9223372036854776000, which is below the signed minimum, so it stays a float.
      if (r.ec == std::errc() && r.ptr == end) return json::Any(i);
    }
  }
  return json::Any(*value);
}

qv::Result<std::optional<Properties>, std::string> properties(const api::QuorvaneClient& client,
                                                              std::string_view resource_type,
                                                              const std::vector<std::string>& texts) {
  // Returns an unset optional rather than an empty object, so callers can tell that no properties
  // were given.
  if (texts.empty()) return std::optional<Properties>();
  const api::Query query{{"resourceType", std::string(resource_type)}};
  auto definitions = client.get<std::vector<CustomPropertyDefinition>>("/v1/custom-properties", query);
  if (!definitions) {
    return qv::fail(fmt::format("failed to load custom properties: {}", definitions.error().text()));
  }
  auto typed = typed_properties(std::move(definitions).value(), texts);
  if (!typed) return qv::fail(std::move(typed).error());
  return std::optional<Properties>(std::move(typed).value());
}

qv::Result<Properties, std::string> typed_properties(std::vector<CustomPropertyDefinition> definitions,
                                                     const std::vector<std::string>& texts) {
  std::unordered_map<std::string, CustomPropertyDefinition> by_key;
  for (auto& d : definitions) {
    // Copied rather than moved, so the definition stored in the map still has its own key.
    std::string key = d.key;
    by_key.insert_or_assign(std::move(key), std::move(d));
  }
  Properties out;
  for (const std::string& text : texts) {
    // Splits at the first colon, so the value may contain more of them: "note:a:b" has key "note"
    // and value "a:b".
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) {
      return qv::fail(fmt::format("invalid key/value pair: {}", text));
    }
    const std::string key = text.substr(0, colon);
    const std::string_view value = std::string_view(text).substr(colon + 1);
    auto found = by_key.find(key);
    if (found == by_key.end()) return qv::fail(fmt::format("unknown key: {}", key));
    auto typed = typed_value(found->second, value);
    if (!typed) return qv::fail(std::move(typed).error());
    if (found->second.value_type != "multi-enum") {
      out.insert_or_assign(key, std::move(typed).value());
      continue;
    }
    // A new key starts as a non-array value and is made an array on the next line. A key has one
    // definition here, so an entry that is already present was made by this same branch.
    json::Any& gathered = out[key];
    if (!gathered.is_array()) gathered = json::Any::array();
    const nlohmann::json& list = gathered.library();
    // A repeated value is skipped without an error, but it has passed the enum check first.
    if (std::find(list.begin(), list.end(), typed->library()) == list.end()) {
      gathered.push_back(std::move(typed).value());
    }
  }
  return out;
}

// Goes through the texts in order and returns at the first problem, so a malformed text ahead of a
// conflict is the one reported. An empty key is not refused as such here.
std::optional<std::string> check_property_edits(const std::vector<std::string>& texts,
                                                const std::vector<std::string>& removals) {
  for (const std::string& text : texts) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return fmt::format("invalid key/value pair: {}", text);
    const std::string_view key = std::string_view(text).substr(0, colon);
    if (std::find(removals.begin(), removals.end(), key) != removals.end()) {
      return fmt::format("cannot set and remove property {} in the same edit", key);
    }
  }
  return std::nullopt;
}

void remove_properties(std::optional<Properties>& properties, const std::vector<std::string>& removals) {
  if (removals.empty()) return;
  if (!properties) properties.emplace();
  // Overwrites a value already set under the key, and a key listed twice still gives one null.
  // Keys aren't checked against definitions.
  for (const std::string& key : removals) properties->insert_or_assign(key, json::Any(nullptr));
}

}  // namespace custom_properties
