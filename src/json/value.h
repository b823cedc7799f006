// JSON reading errors, the held JSON value (every key in order, duplicates included) and the
// free JSON value records carry (keys in ascending byte order, the last of repeated keys kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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
  // Copied, moved and destroyed out of line: every reader passes errors along.
  Error(const Error&);
  Error(Error&&) noexcept;
  Error& operator=(const Error&);
  Error& operator=(Error&&) noexcept;
  ~Error();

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
  bool minus_zero = false;  // a Float read as `-0`: integer fields take it as 0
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
// ascending byte order, and the last of repeated keys wins. The JSON library's value sits inside
// it unseen, so that headers holding one do not pull that library into every file; code that
// walks or builds a value in depth includes json/any.h and works on `library()`.
//
// A value read from text is held as its compact text instead (what the writer would give), which
// costs about the size of the text where the library's tree costs tens of bytes a value; it
// becomes the library's value when first walked through `library()` or changed. A number beyond
// the range of a double that a reply holds is kept as written (the library's value gets ±inf).
// Reading through `library()`, even of a const value, may change that form: a value shared
// between threads is walked by one of them at a time.
class Any {
 public:
  Any() noexcept;  // null
  Any(std::nullptr_t) noexcept : Any() {}
  Any(bool b);
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Any(I i) : Any() {
    if constexpr (std::is_signed_v<I>) {
      set_signed(static_cast<std::int64_t>(i));
    } else {
      set_unsigned(static_cast<std::uint64_t>(i));
    }
  }
  Any(double f);
  Any(std::string s);
  Any(std::string_view s) : Any(std::string(s)) {}
  Any(const char* s) : Any(std::string(s)) {}
  // An object of these members (the last of repeated keys wins).
  Any(std::initializer_list<std::pair<std::string, Any>> members);
  explicit Any(const std::map<std::string, Any>& members);
  explicit Any(nlohmann::json v);
  Any(const Any& other);
  Any(Any&& other) noexcept;
  Any& operator=(const Any& other);
  Any& operator=(Any&& other) noexcept;
  ~Any();

  static Any array();
  static Any object();
  // Throws on malformed text: for constants and tests (parse_any reads outside input).
  static Any parse(std::string_view text);

  bool is_null() const;
  bool is_object() const;
  bool is_array() const;
  bool is_string() const;
  // Null, or an empty text, array or object: what `omit_empty` leaves out.
  bool blank() const;
  // Members of an object, items of an array; 0 for null, 1 for any other value.
  std::size_t size() const;
  bool empty() const;
  // Appends to an array (null becomes one).
  void push_back(Any item);
  // Sets the member `key` of an object (null becomes one).
  void set(const std::string& key, Any value);

  nlohmann::json& library();
  const nlohmann::json& library() const;

  friend bool operator==(const Any& a, const Any& b);

 private:
  friend class TextSource;
  friend class Writer;
  friend Value to_held_value(const Any& v);

  // A value held as its compact text (not empty; keys ascending and unrepeated).
  static Any of_text(std::string text);
  void set_signed(std::int64_t i);
  void set_unsigned(std::uint64_t u);
  // The library's value as it stands (null while the text holds the value).
  nlohmann::json& held_library() const;
  // Turns the text into the library's value.
  void unfold() const;

  // The library's value is a type tag and one word; any.cc checks that it fits.
  alignas(8) mutable unsigned char storage_[16];
  mutable std::string text_;  // when not empty: the value, as compact text
};

// The whole text as one held value (only white space may follow it).
qv::Result<Value, Error> parse_held(std::string_view text);
// As deep as a value read from text may nest: arrays and objects, the value itself counted.
inline constexpr int kMaxNesting = 127;

// The whole text as one free value; a number beyond the range of a double fails, as read into a
// field (a value walked through the library, which cannot hold one).
qv::Result<Any, Error> parse_any(std::string_view text);
// The same for a value passed on as it is (a policy, layout data): such a number is kept as
// written, and the value nests at most `max_nesting` levels.
qv::Result<Any, Error> parse_any_as_written(std::string_view text, int max_nesting = kMaxNesting);
// A held value as a free value (the last of repeated keys wins), and back.
Any to_any(const Value& v);
Value to_held_value(const Any& v);

}  // namespace json
