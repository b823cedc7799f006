// JSON reading errors, the held JSON value (every key in order, duplicates included) and the
// free JSON value records carry (keys in ascending byte order, the last of repeated keys kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace json {

// A reading failure. Its text is the message, followed by " at line {} column {}" when the
// failure has a place in the input (line 0: none, e.g. a failure inside a held value).
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::size_t line, std::size_t column)
      : message_(std::move(message)), line_(line), column_(column) {}

  const std::string& message() const { return message_; }
  bool has_position() const { return line_ != 0; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }
  std::string text() const;

 private:
  std::string message_;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
};

// A JSON value held in memory as read: object members keep their order and repeats, numbers keep
// whether they were read as an unsigned, a negative integer or a float.
struct Value {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  struct Member;

  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string string;
  std::vector<Value> items;
  std::vector<Member> members;

  static Value object(std::vector<Member> members);
};

// One key of an object and its value (a pair, spelled out so that Value may hold it).
struct Value::Member {
  Member(std::string k, Value v) : first(std::move(k)), second(std::move(v)) {}
  std::string first;
  Value second;
};

// A free-form JSON value inside a record (properties, metadata): objects keep their keys in
// ascending byte order, and the last of repeated keys wins.
using Any = nlohmann::json;

// The whole text as one held value (only white space may follow it).
qv::Result<Value, Error> parse_held(std::string_view text);
// The whole text as one free value.
qv::Result<Any, Error> parse_any(std::string_view text);
// A held value as a free value (the last of repeated keys wins), and back.
Any to_any(const Value& v);
Value to_held_value(const Any& v);

}  // namespace json
