/*
 * Turns a record's JSON text into name/value pairs and writes pairs out as a form-encoded query
 * string. pairs_of_json parses the text and passes each non-null member through scalar_text; the
 * resulting pairs hold raw text, and escaping happens only when serialize runs append_encoded over
 * both sides.
 */
#include "api/form.h"

namespace form {

void append_encoded(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (char ch : text) {
    // Unsigned, so that a byte above 0x7F gives a valid index into hex: 0xE9 becomes 14 and 9,
    // written "%E9".
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
}

std::string encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_encoded(out, text);
  return out;
}

std::string serialize(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Every pair adds at least its "=", so out is non-empty after the first one even when name and
    // value are both empty.
    if (!out.empty()) out.push_back('&');
    append_encoded(out, name);
    out.push_back('=');
    append_encoded(out, value);
  }
  return out;
}

namespace detail {

// Expects out to be empty: the Float case hands it to json::append_double without clearing it.
qv::Result<void, std::string> scalar_text(const json::Value& v, std::string_view key, std::string& out) {
  switch (v.kind) {
    case json::Value::Kind::String:
      out = v.string;
      return {};
    case json::Value::Kind::Bool:
      out = v.boolean ? "true" : "false";
      return {};
    case json::Value::Kind::Unsigned:
      out = std::to_string(v.u);
      return {};
    case json::Value::Kind::Signed:
      out = std::to_string(v.i);
      return {};
    case json::Value::Kind::Float:
      json::append_double(out, v.f);
      return {};
    // pairs_of_json skips nulls beforehand, so from there only lists and nested records end here.
    case json::Value::Kind::Null:
    case json::Value::Kind::Array:
    case json::Value::Kind::Object:
      break;
  }
  std::string message = "unsupported value for the query key `";
  message.append(key).append("`");
  return qv::fail(std::move(message));
}

qv::Result<Pairs, std::string> pairs_of_json(const std::string& text) {
  auto held = json::parse_held(text);
  json::Value tree = held ? std::move(held).value() : json::Value{};
  if (tree.kind != json::Value::Kind::Object) {
    return qv::fail(std::string("a query must be a record of named fields"));
  }
  Pairs pairs;
  for (const auto& [key, value] : tree.members) {
    if (value.kind == json::Value::Kind::Null) continue;  // an absent value gives no pair
    std::string pair_text;
    auto r = scalar_text(value, key, pair_text);
    // One unsupported field fails the whole query; the pairs gathered so far are dropped.
    if (!r) return qv::fail(std::move(r).error());
    pairs.emplace_back(key, std::move(pair_text));
  }
  return pairs;
}

}  // namespace detail

}  // namespace form
