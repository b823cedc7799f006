// The strict JSON record reader and writer used for every API exchange.
//
// A record declares its fields once, in order:
//
//   struct Device {
//     std::string id;
//     std::string name;
//     std::optional<std::string> project_id;
//     json::Any properties;                        // free JSON; absent -> null
//     Status status = Status::Active;              // an enum declared with json_enum_values
//     static constexpr auto json_fields() {
//       return json::record<Device>("Device",
//           json::field("id", &Device::id),
//           json::field("name", &Device::name, json::or_default | json::omit_empty),
//           json::field("projectId", &Device::project_id),
//           json::field("properties", &Device::properties, json::defaulted),
//           json::field("status", &Device::status, json::defaulted));
//     }
//   };
//   enum class Status { Active, Retired };
//   constexpr auto json_enum_values(Status) {
//     return std::array{json::EnumValue{Status::Active, "active"},
//                       json::EnumValue{Status::Retired, "retired"}};
//   }
//
// Reading rules: keys match exactly; unknown keys are skipped; a declared key given twice fails
// with "duplicate field `k`"; after the object, the first missing required field in declaration
// order fails with "missing field `k`". A field is required unless it is `defaulted` (absent keeps
// the record's own initial value) or a `std::optional` (absent or null reads as empty). JSON null
// is a type error for non-optional fields unless `null_as_absent` (null as if the key were
// absent) or `null_as_default` (null gives the initial value, and a required key counts as
// given); `or_default` (= defaulted | null_as_default) is the usual "absent or null reads as the
// default"; `null_refused` makes null a type error for an optional field too. Values of the wrong type fail with
// "invalid type: {what}, expected {expecting}"; integers refuse 3.0 and "3" and check their range
// ("invalid value: integer `300`, expected u8"), and read `-0` as 0. A skipped value may hold any
// number the grammar spells, beyond a double's range too, and a free value keeps one as written; a
// number read into any other field fails ("number out of range"). A record is also read from a
// JSON array of its values in declaration order ("invalid length n, expected struct X with N elements" when it ends
// before a required one, n being that field's position from 0, optional fields before it counted), except a record
// holding a `flat` part: that part's keys stand in the record's own object, and it is read from the keys the record
// itself does not name.
//
// Every message read from text carries " at line {} column {}".
//
// Writing: compact JSON, fields in declaration order; `omit_empty` and `omit_zero` leave a field
// out when it is empty or zero (a request body or query then says only what was given); an empty
// optional is left out (or written as null with `write_null`; an optional of an optional writes null for an empty inner
// value, for keep/set/clear edits); `read_only` fields are never written and `write_only` ones never read; free values
// write object keys in ascending byte order.
//
// Entry points: `from_text` (a reply body), `from_held` / `from_any` (a value already in memory),
// `to_text`, and `encode` (a request body, with its line feed). Another value type gets a
// `json::Codec<T>` specialization with `expecting()`, `read(Source&, T&)` and
// `write(Writer&, const T&)`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/table.h"
#include "json/value.h"

namespace json {

// ---- field declarations ----

inline constexpr unsigned defaulted = 1u << 0;        // absent: keep the initial value
inline constexpr unsigned null_as_absent = 1u << 1;   // null: as if absent
inline constexpr unsigned null_refused = 1u << 2;     // null: a type error even for optionals
inline constexpr unsigned write_null = 1u << 3;       // empty optional written as null
inline constexpr unsigned read_only = 1u << 4;        // never written
inline constexpr unsigned write_only = 1u << 5;       // never read (the key is skipped as unknown)
inline constexpr unsigned null_as_default = 1u << 6;  // null: the initial value, the key still present
// Writing: left out of bodies and queries when empty (texts, lists, maps, free objects and
// arrays) or when zero (numbers; `false` for booleans). A flag that does not fit the field's
// type does not compile.
inline constexpr unsigned omit_empty = 1u << 7;
inline constexpr unsigned omit_zero = 1u << 8;
inline constexpr unsigned omit_false = omit_zero;
// The one spelling of "absent or null reads as the default": the record's initial value.
inline constexpr unsigned or_default = defaulted | null_as_default;

template <class T, class M>
struct Field {
  std::string_view name;
  M T::*member;
  unsigned flags;
};

template <class T, class P>
struct Flat {
  P T::*member;
  unsigned flags = 0;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member, unsigned flags = 0) {
  return Field<T, M>{name, member, flags};
}

// A record embedded flat: its keys stand at the level of the enclosing record.
template <class T, class P>
constexpr Flat<T, P> flat(P T::*member) {
  return Flat<T, P>{member};
}

template <class T, class... F>
struct Schema {
  std::string_view name;  // "Device" gives "struct Device" in messages
  qv::Table<F...> fields;
  bool objects_only = false;  // no array form
};

template <class T, class... F>
constexpr Schema<T, F...> record(std::string_view name, F... fields) {
  return Schema<T, F...>{name, qv::make_table(fields...)};
}

// A page of a list reply (an object around the records and its paging keys): read from an object
// only, since an array there is a malformed reply, not an empty page.
template <class T, class... F>
constexpr Schema<T, F...> page_record(std::string_view name, F... fields) {
  return Schema<T, F...>{name, qv::make_table(fields...), true};
}

namespace detail {

template <class M>
inline constexpr bool kOptional = false;
template <class U>
inline constexpr bool kOptional<std::optional<U>> = true;

template <class T, class M>
constexpr Field<T, M> said_only_when_given(Field<T, M> f) {
  if constexpr (kOptional<M>) {
    // Left out when absent; an empty value inside is sent.
  } else if constexpr (std::is_arithmetic_v<M>) {
    f.flags |= omit_zero;
  } else if constexpr (requires(const M& m) { m.empty(); }) {
    f.flags |= omit_empty;
  }
  return f;
}

template <class T, class P>
constexpr Flat<T, P> said_only_when_given(Flat<T, P> f) {
  return f;
}

}  // namespace detail

// A request record (a query or a body) that says only what was given: each text, list or map is
// left out when empty, each number when zero, each boolean when false, each optional when absent.
template <class T, class... F>
constexpr auto request_record(std::string_view name, F... fields) {
  return record<T>(name, detail::said_only_when_given(fields)...);
}

template <class E>
struct EnumValue {
  E value;
  std::string_view name;
};
// Lets `json::EnumValue{E::A, "a"}` deduce E on every compiler we build with.
template <class E>
EnumValue(E, const char*) -> EnumValue<E>;

// ---- the input side: one interface over text and over held values ----

struct Number {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  bool minus_zero = false;  // `-0`: a float -0.0, yet an integer by JSON's grammar (0 for integer fields)
};

enum class Next : std::uint8_t { Null, Bool, Number, String, Array, Object, Other };

class Source {
 public:
  virtual ~Source() = default;
  // The kind of the next value (text: after white space; end of input is an error).
  virtual qv::Result<Next, Error> peek() = 0;
  // Takes the next value and reports it as not what `expecting` names.
  virtual Error invalid_type(std::string_view expecting) = 0;
  // The next value is neither a name nor a one-key object where an enum value is expected.
  virtual Error not_an_enum() = 0;
  virtual qv::Result<void, Error> take_null() = 0;
  virtual qv::Result<bool, Error> take_bool() = 0;
  virtual qv::Result<Number, Error> take_number() = 0;
  virtual qv::Result<std::string, Error> take_string() = 0;
  virtual qv::Result<void, Error> begin_array() = 0;
  virtual qv::Result<bool, Error> next_element() = 0;
  virtual qv::Result<void, Error> end_array() = 0;
  virtual qv::Result<void, Error> begin_object() = 0;
  // The next key, or false at the end of the object; `value_follows` must come before its value.
  virtual qv::Result<bool, Error> next_key(std::string& key) = 0;
  virtual qv::Result<void, Error> value_follows() = 0;
  virtual qv::Result<void, Error> end_object() = 0;
  virtual qv::Result<void, Error> skip() = 0;
  virtual qv::Result<Value, Error> take_held() = 0;
  virtual qv::Result<Any, Error> take_any() = 0;
  // Appends the next value as JSON text that a source reading as held (TextSource::read_as_held)
  // gives back as take_held would have: the keys a flat part reads are held so, not as a tree.
  virtual qv::Result<void, Error> take_text(std::string& out) = 0;
  // Whether numbers beyond a double's range read from here on (so also from take_text's text).
  virtual bool keeps_wide_numbers() const = 0;
  // How many elements the array about to be begun holds, when a list of elements of `size` bytes
  // is worth sizing for them at once rather than grown (which costs up to three times the list):
  // for a large array whose list takes at most eight times its text; 0 otherwise.
  virtual std::size_t elements_ahead(std::size_t size) = 0;
  // Gives an error raised inside a container without a place the place where the container's
  // reading stopped (text only; held values have no places).
  virtual Error place_in_object(Error e) = 0;
  virtual Error place_in_array(Error e) = 0;
  // Gives an error about the value just taken the place after it.
  virtual Error place_here(Error e) = 0;
};

// Reads from text (the body of a reply).
class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text);
  ~TextSource() override;
  qv::Result<Next, Error> peek() override;
  Error invalid_type(std::string_view expecting) override;
  Error not_an_enum() override;
  qv::Result<void, Error> take_null() override;
  qv::Result<bool, Error> take_bool() override;
  qv::Result<Number, Error> take_number() override;
  qv::Result<std::string, Error> take_string() override;
  qv::Result<void, Error> begin_array() override;
  qv::Result<bool, Error> next_element() override;
  qv::Result<void, Error> end_array() override;
  qv::Result<void, Error> begin_object() override;
  qv::Result<bool, Error> next_key(std::string& key) override;
  qv::Result<void, Error> value_follows() override;
  qv::Result<void, Error> end_object() override;
  qv::Result<void, Error> skip() override;
  qv::Result<Value, Error> take_held() override;
  qv::Result<Any, Error> take_any() override;
  qv::Result<void, Error> take_text(std::string& out) override;
  bool keeps_wide_numbers() const override { return wide_numbers_; }
  std::size_t elements_ahead(std::size_t size) override;
  // take_any for a value walked through the library: a number beyond a double's range fails.
  qv::Result<Any, Error> take_any_in_range();
  Error place_in_object(Error e) override;
  Error place_in_array(Error e) override;
  Error place_here(Error e) override;
  // Only white space may remain.
  qv::Result<void, Error> finish();
  // Numbers beyond the range of a double read from here on (as ±inf, or kept as written by free
  // values) rather than failing: for text already read once, as a free value's.
  void keep_wide_numbers() { wide_numbers_ = true; }
  // Arrays and objects nest at most `levels` deep (kMaxNesting unless set).
  void limit_nesting(int levels) { depth_left_ = levels + 1; }
  // For text that take_text gave: read as a held value reads, its faults without a place and
  // worded as a held value words them.
  void read_as_held() { as_held_ = true; }

 private:
  struct Frame {
    bool first = true;
    std::size_t taken = 0;  // elements begun (arrays)
  };
  Error error_at(std::string message, std::size_t index) const;
  Error here(std::string message) const { return error_at(std::move(message), pos_); }
  Error ahead(std::string message) const;
  int skip_ws();
  qv::Result<void, Error> ident(std::string_view rest);
  // `wide_ok`: a float beyond the range of a double reads as ±inf instead of failing.
  qv::Result<Number, Error> number(bool wide_ok);
  qv::Result<void, Error> string_body(std::string* out);
  qv::Result<void, Error> escape(std::string* out);
  qv::Result<std::uint16_t, Error> hex4();
  qv::Result<void, Error> enter();
  // The next value into `into`, or only checked as it would be read when `into` is null.
  qv::Result<void, Error> held_value(Value* into);
  // Where the members of the objects being written begin, and the objects still to be ordered.
  struct FreeLayout;
  // Appends the next value as a free value's compact text.
  qv::Result<void, Error> free_value(std::string& out, FreeLayout& layout);
  qv::Result<Any, Error> free_text();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_left_ = kMaxNesting + 1;
  bool wide_numbers_ = false;
  bool as_held_ = false;
  std::vector<Frame> frames_;
};

// Reads from a held value (a record embedded in another one, read after the outer object).
class HeldSource final : public Source {
 public:
  explicit HeldSource(const Value& root) : root_(&root) {}
  qv::Result<Next, Error> peek() override;
  Error invalid_type(std::string_view expecting) override;
  Error not_an_enum() override;
  qv::Result<void, Error> take_null() override;
  qv::Result<bool, Error> take_bool() override;
  qv::Result<Number, Error> take_number() override;
  qv::Result<std::string, Error> take_string() override;
  qv::Result<void, Error> begin_array() override;
  qv::Result<bool, Error> next_element() override;
  qv::Result<void, Error> end_array() override;
  qv::Result<void, Error> begin_object() override;
  qv::Result<bool, Error> next_key(std::string& key) override;
  qv::Result<void, Error> value_follows() override;
  qv::Result<void, Error> end_object() override;
  qv::Result<void, Error> skip() override;
  qv::Result<Value, Error> take_held() override;
  qv::Result<Any, Error> take_any() override;
  qv::Result<void, Error> take_text(std::string& out) override;
  bool keeps_wide_numbers() const override { return true; }
  std::size_t elements_ahead(std::size_t) override { return current().items.size(); }
  Error place_in_object(Error e) override { return e; }
  Error place_in_array(Error e) override { return e; }
  Error place_here(Error e) override { return e; }

 private:
  struct Frame {
    const Value* container;
    std::size_t next = 0;
    bool object = false;
  };
  const Value& current() const;
  void advance();

  const Value* root_;
  bool root_taken_ = false;
  std::vector<Frame> frames_;
};

// Walks the object that comes next, from its `{` to its `}`: `member(key)` is called at each
// member's value and takes or skips it.
template <class S, class Member>
qv::Result<void, Error> read_members(S& src, Member&& member) {
  if (auto r = src.begin_object(); !r) return r;
  std::string key;
  while (true) {
    auto more = src.next_key(key);
    if (!more) return qv::fail(std::move(more).error());
    if (!*more) break;
    if (auto r = src.value_follows(); !r) return r;
    if (auto r = member(std::as_const(key)); !r) return r;
  }
  return src.end_object();
}

// The "string "x"" / "integer `3`" / "map" words of type errors.
std::string describe(const Value& v);
std::string describe(const Number& n);
std::string invalid_type_text(std::string_view what, std::string_view expecting);
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);

// ---- the output side ----

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void null();
  void boolean(bool b);
  void number(std::uint64_t u);
  void number(std::int64_t i);
  void number(double f);
  void string(std::string_view s);
  void begin_array();
  void end_array();
  void begin_object();
  void key(std::string_view k);
  void end_object();
  void any(const Any& v);
  void held(const Value& v);
  // Set when a text was not valid UTF-8 (written with U+FFFD in its place), or by a codec that
  // could not write its value (the first fault is kept).
  const std::optional<std::string>& fault() const { return fault_; }
  void fail(std::string why) {
    if (!fault_) fault_ = std::move(why);
  }

 private:
  void separate();
  std::string& out_;
  bool need_comma_ = false;
  std::optional<std::string> fault_;
};

// Shortest text that reads back as the same double: "1.0", "0.1", "1e20", "1.5e-7".
void append_double(std::string& out, double f);

// ---- codecs ----

template <class T, class = void>
struct Codec;

namespace detail {

// Joins texts (avoids operator+ on temporaries, which g++ 12 misreads at -O3).
inline std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

template <class T>
concept IsRecord = requires {
  T::json_fields();
};

template <class E>
concept IsEnum = std::is_enum_v<E> && requires(E e) {
  json_enum_values(e);
};

template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};

template <class T>
struct IsFlat : std::false_type {};
template <class T, class P>
struct IsFlat<Flat<T, P>> : std::true_type {};

template <class F>
struct FlatPart {};
template <class T, class P>
struct FlatPart<Flat<T, P>> {
  using type = P;
};

template <class T>
struct RecordReader;

template <class T>
qv::Result<void, Error> integer_from(const Number& n, std::string_view expecting, T& out, Source& src) {
  switch (n.kind) {
    case Number::Kind::Unsigned:
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(n.u);
        return {};
      }
      break;
    case Number::Kind::Signed:
      if constexpr (std::is_signed_v<T>) {
        if (n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          out = static_cast<T>(n.i);
          return {};
        }
      }
      break;
    case Number::Kind::Float:
      if (n.minus_zero) {
        out = 0;
        return {};
      }
      return qv::fail(src.place_here(Error(invalid_type_text(describe(n), expecting))));
  }
  return qv::fail(src.place_here(Error(cat({"invalid value: ", describe(n), ", expected ", expecting}))));
}

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, bool>) return "a boolean";
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

}  // namespace detail

// The leaf codecs every record uses are compiled once, in codecs.cc.
template <>
struct Codec<bool> {
  static std::string expecting();
  static qv::Result<void, Error> read(Source& src, bool& out);
  static void write(Writer& w, bool b);
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string expecting() { return std::string(detail::integer_name<T>()); }
  static qv::Result<void, Error> read(Source& src, T& out) {
    auto k = src.peek();
    if (!k) return qv::fail(std::move(k).error());
    if (*k != Next::Number) return qv::fail(src.invalid_type(expecting()));
    auto n = src.take_number();
    if (!n) return qv::fail(std::move(n).error());
    return detail::integer_from<T>(*n, detail::integer_name<T>(), out, src);
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.number(static_cast<std::int64_t>(v));
    } else {
      w.number(static_cast<std::uint64_t>(v));
    }
  }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static std::string expecting() { return sizeof(T) == 4 ? "f32" : "f64"; }
  static qv::Result<void, Error> read(Source& src, T& out) {
    auto k = src.peek();
    if (!k) return qv::fail(std::move(k).error());
    if (*k != Next::Number) return qv::fail(src.invalid_type(expecting()));
    auto n = src.take_number();
    if (!n) return qv::fail(std::move(n).error());
    switch (n->kind) {
      case Number::Kind::Unsigned:
        out = static_cast<T>(n->u);
        break;
      case Number::Kind::Signed:
        out = static_cast<T>(n->i);
        break;
      case Number::Kind::Float:
        out = static_cast<T>(n->f);
        break;
    }
    return {};
  }
  static void write(Writer& w, T v) { w.number(static_cast<double>(v)); }
};

template <>
struct Codec<std::string> {
  static std::string expecting();
  static qv::Result<void, Error> read(Source& src, std::string& out);
  static void write(Writer& w, const std::string& s);
};

template <>
struct Codec<Any> {
  static std::string expecting();
  static qv::Result<void, Error> read(Source& src, Any& out);
  static void write(Writer& w, const Any& v);
};

template <>
struct Codec<Value> {
  static std::string expecting();
  static qv::Result<void, Error> read(Source& src, Value& out);
  static void write(Writer& w, const Value& v);
};

template <class U>
struct Codec<std::optional<U>> {
  static std::string expecting() { return "option"; }
  static qv::Result<void, Error> read(Source& src, std::optional<U>& out) {
    auto k = src.peek();
    if (!k) return qv::fail(std::move(k).error());
    if (*k == Next::Null) {
      out.reset();
      return src.take_null();
    }
    U value{};
    auto r = Codec<U>::read(src, value);
    if (!r) return r;
    out = std::move(value);
    return {};
  }
  static void write(Writer& w, const std::optional<U>& v) {
    if (v) {
      Codec<U>::write(w, *v);
    } else {
      w.null();
    }
  }
};

namespace detail {
// An array into a list, the list cleared first; `read_push` reads one item and appends it. One
// loop for every list type.
qv::Result<void, Error> read_sequence(Source& src, void* list, void (*clear)(void* list),
                                      void (*reserve)(void* list, std::size_t n), std::size_t item_size,
                                      qv::Result<void, Error> (*read_push)(Source& src, void* list));
}  // namespace detail

// The members of this and the record codec are defined outside the class: an extern declaration
// then keeps them out of every file but the one that instantiates them, at any optimisation level.
template <class U>
struct Codec<std::vector<U>> {
  static std::string expecting();
  static qv::Result<void, Error> read(Source& src, std::vector<U>& out);
  static void write(Writer& w, const std::vector<U>& v);

 private:
  static void clear(void* list) { static_cast<std::vector<U>*>(list)->clear(); }
  static void reserve(void* list, std::size_t n) { static_cast<std::vector<U>*>(list)->reserve(n); }
  static qv::Result<void, Error> read_push(Source& src, void* list) {
    U item{};
    if (auto r = Codec<U>::read(src, item); !r) return r;
    static_cast<std::vector<U>*>(list)->push_back(std::move(item));
    return {};
  }
};

template <class U>
std::string Codec<std::vector<U>>::expecting() {
  return "a sequence";
}
template <class U>
qv::Result<void, Error> Codec<std::vector<U>>::read(Source& src, std::vector<U>& out) {
  return detail::read_sequence(src, &out, &clear, &reserve, sizeof(U), &read_push);
}
template <class U>
void Codec<std::vector<U>>::write(Writer& w, const std::vector<U>& v) {
  w.begin_array();
  for (const auto& item : v) Codec<U>::write(w, item);
  w.end_array();
}

// A map of text keys; the last of repeated keys wins; written in ascending key order.
template <class U>
struct Codec<std::map<std::string, U>> {
  static std::string expecting();
  static qv::Result<void, Error> read(Source& src, std::map<std::string, U>& out);
  static void write(Writer& w, const std::map<std::string, U>& v);
};

template <class U>
std::string Codec<std::map<std::string, U>>::expecting() {
  return "a map";
}
template <class U>
qv::Result<void, Error> Codec<std::map<std::string, U>>::read(Source& src, std::map<std::string, U>& out) {
  auto k = src.peek();
  if (!k) return qv::fail(std::move(k).error());
  if (*k != Next::Object) return qv::fail(src.invalid_type(expecting()));
  out.clear();
  return read_members(src, [&](const std::string& key) -> qv::Result<void, Error> {
    U item{};
    if (auto r = Codec<U>::read(src, item); !r) {
      return qv::fail(src.place_in_object(std::move(r).error()));
    }
    out[key] = std::move(item);
    return {};
  });
}
template <class U>
void Codec<std::map<std::string, U>>::write(Writer& w, const std::map<std::string, U>& v) {
  w.begin_object();
  for (const auto& [key, item] : v) {
    w.key(key);
    Codec<U>::write(w, item);
  }
  w.end_object();
}

// The instantiations most records share, compiled once in codecs.cc rather than in every file.
#define QV_JSON_SHARED_CODECS(prefix)                                      \
  prefix template struct Codec<int>;                                       \
  prefix template struct Codec<unsigned>;                                  \
  prefix template struct Codec<long>;                                      \
  prefix template struct Codec<unsigned long>;                             \
  prefix template struct Codec<double>;                                    \
  prefix template struct Codec<std::optional<std::string>>;                \
  prefix template struct Codec<std::optional<std::optional<std::string>>>; \
  prefix template struct Codec<std::optional<std::vector<std::string>>>;   \
  prefix template struct Codec<std::optional<bool>>;                       \
  prefix template struct Codec<std::optional<int>>;                        \
  prefix template struct Codec<std::optional<long>>;                       \
  prefix template struct Codec<std::optional<unsigned long>>;              \
  prefix template struct Codec<std::optional<double>>;                     \
  prefix template struct Codec<std::optional<Any>>;                        \
  prefix template struct Codec<std::vector<std::string>>;                  \
  prefix template struct Codec<std::map<std::string, Any>>;                \
  prefix template struct Codec<std::map<std::string, std::string>>;        \
  prefix template struct Codec<std::optional<std::map<std::string, Any>>>
QV_JSON_SHARED_CODECS(extern);

// Enums read and written as one of their names.
template <class E>
struct Codec<E, std::enable_if_t<detail::IsEnum<E>>> {
  static constexpr auto values() { return json_enum_values(E{}); }
  static std::string expecting() {
    // "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
    constexpr auto v = values();
    std::string out;
    if (v.size() == 2) return detail::cat({"`", v[0].name, "` or `", v[1].name, "`"});
    if (v.size() == 1) return detail::cat({"`", v[0].name, "`"});
    out = "one of ";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += ", ";
      out += detail::cat({"`", v[i].name, "`"});
    }
    return out;
  }
  static qv::Result<void, Error> read(Source& src, E& out) {
    auto k = src.peek();
    if (!k) return qv::fail(std::move(k).error());
    if (*k != Next::String) return qv::fail(src.not_an_enum());
    auto s = src.take_string();
    if (!s) return qv::fail(std::move(s).error());
    for (const auto& v : values()) {
      if (v.name == *s) {
        out = v.value;
        return {};
      }
    }
    return qv::fail(src.place_here(Error(detail::cat({"unknown variant `", *s, "`, expected ", expecting()}))));
  }
  static void write(Writer& w, E e) {
    for (const auto& v : values()) {
      if (v.value == e) return w.string(v.name);
    }
    w.null();
  }
};

namespace detail {

// A record's fields as the reading loops need them: the loops are compiled once
// (record_reader.cc), and each record instantiates only the reading of its field values.
struct FieldReader {
  std::string_view name;  // empty for a flat part
  unsigned flags;
  bool may_be_absent;
  bool flat;
  // An optional field's inner type as type errors name it, for a null it refuses; null otherwise.
  std::string (*optional_expecting)();
  // An own field's value, after the reading loop has applied the field's null rule.
  qv::Result<void, Error> (*read)(Source& src, void* rec);
  // A flat part: whether it reads `key`, and its reading from the keys the record left over (an
  // object's text from take_text, with `wide` as its source kept wide numbers).
  bool (*flat_reads)(std::string_view key);
  qv::Result<void, Error> (*read_flat)(std::string_view rest, bool wide, void* rec);
};

struct RecordShape {
  std::string_view name;  // "Device" gives "struct Device" in messages
  std::span<const FieldReader> fields;
  bool has_flat;
  bool objects_only;
};

// The record at `rec` from an object or, without flat parts and unless objects only, from an
// array of its values in declaration order.
qv::Result<void, Error> read_record(Source& src, void* rec, const RecordShape& shape);
// Whether the record reads `key`, its flat parts' keys included.
bool record_reads(const RecordShape& shape, std::string_view key);

template <class T>
struct RecordReader {
  static constexpr auto schema = T::json_fields();
  using Fields = decltype(schema.fields);
  static constexpr std::size_t count = Fields::size;

  template <std::size_t... I>
  static constexpr bool any_flat(std::index_sequence<I...>) {
    return (IsFlat<qv::table_element_t<I, Fields>>::value || ...);
  }
  static constexpr bool has_flat = any_flat(std::make_index_sequence<count>{});

  // Whether the record reads `key`, its flat parts' keys included.
  static bool reads(std::string_view key);

  static std::string expecting();
  template <class M>
  static constexpr bool may_be_absent(const Field<T, M>& f) {
    return (f.flags & defaulted) || IsOptional<M>::value;
  }

  // One field as the shared reading loops see it (record_reader.cc): an own value through `read`,
  // a flat part through `flat_reads` and `read_flat`.
  template <std::size_t I>
  static qv::Result<void, Error> read_field(Source& src, void* rec) {
    const auto& f = qv::table_get<I>(schema.fields);
    auto& member = static_cast<T*>(rec)->*(f.member);
    return Codec<std::remove_reference_t<decltype(member)>>::read(src, member);
  }
  template <class M>
  static constexpr auto optional_expecting_of() -> std::string (*)() {
    if constexpr (IsOptional<M>::value) {
      return &Codec<typename M::value_type>::expecting;
    } else {
      return nullptr;
    }
  }
  // A flat part is reached through its codec, whose extern declaration keeps the part's reader and
  // writer in the one file that instantiates them.
  template <std::size_t I>
  static bool flat_part_reads(std::string_view key) {
    using P = typename FlatPart<qv::table_element_t<I, Fields>>::type;
    if constexpr (IsRecord<P>) {
      return Codec<P>::reads(key);
    } else {
      return true;
    }
  }
  template <std::size_t I>
  static qv::Result<void, Error> read_flat_part(std::string_view rest, bool wide, void* rec) {
    auto& part = static_cast<T*>(rec)->*(qv::table_get<I>(schema.fields).member);
    using P = std::remove_reference_t<decltype(part)>;
    TextSource held(rest);
    held.read_as_held();
    if (wide) held.keep_wide_numbers();
    return Codec<P>::read(held, part);
  }
  template <std::size_t I>
  static constexpr FieldReader field_reader() {
    const auto& f = qv::table_get<I>(schema.fields);
    using F = std::decay_t<decltype(f)>;
    if constexpr (IsFlat<F>::value) {
      return FieldReader{{}, f.flags, true, true, nullptr, nullptr, &flat_part_reads<I>, &read_flat_part<I>};
    } else {
      using M = std::remove_reference_t<decltype(std::declval<T&>().*(f.member))>;
      return FieldReader{f.name,         f.flags, may_be_absent(f), false, optional_expecting_of<M>(),
                         &read_field<I>, nullptr, nullptr};
    }
  }
  template <std::size_t... I>
  static constexpr std::array<FieldReader, count> field_readers(std::index_sequence<I...>) {
    return {field_reader<I>()...};
  }
  static constexpr std::array<FieldReader, count> readers = field_readers(std::make_index_sequence<count>{});
  static constexpr RecordShape shape{schema.name, readers, has_flat, schema.objects_only};

  static qv::Result<void, Error> read(Source& src, T& rec);

  template <std::size_t I>
  static void write_field(Writer& w, const T& rec) {
    const auto& f = qv::table_get<I>(schema.fields);
    using F = std::decay_t<decltype(f)>;
    if constexpr (IsFlat<F>::value) {
      using P = std::remove_cv_t<std::remove_reference_t<decltype(rec.*(f.member))>>;
      Codec<P>::write_fields(w, rec.*(f.member));
    } else {
      if (f.flags & read_only) return;
      const auto& v = rec.*(f.member);
      using M = std::remove_cv_t<std::remove_reference_t<decltype(v)>>;
      if constexpr (IsOptional<M>::value) {
        if (!v && !(f.flags & write_null)) return;
      }
      constexpr unsigned flags = qv::table_get<I>(schema.fields).flags;
      if constexpr ((flags & omit_empty) != 0) {
        static_assert(
            requires { v.empty(); }, "omit_empty needs a text, list, map or free value");
        if constexpr (std::is_same_v<M, Any>) {
          if (v.blank()) return;
        } else {
          if (v.empty()) return;
        }
      }
      if constexpr ((flags & omit_zero) != 0) {
        static_assert(std::is_arithmetic_v<M>, "omit_zero needs a number or a boolean");
        if (v == M{}) return;
      }
      w.key(f.name);
      Codec<M>::write(w, v);
    }
  }

  template <std::size_t... I>
  static void write_all(Writer& w, const T& rec, std::index_sequence<I...>) {
    (write_field<I>(w, rec), ...);
  }

  static void write_fields(Writer& w, const T& rec);
};

template <class T>
bool RecordReader<T>::reads(std::string_view key) {
  return record_reads(shape, key);
}
template <class T>
std::string RecordReader<T>::expecting() {
  return cat({"struct ", schema.name});
}
template <class T>
qv::Result<void, Error> RecordReader<T>::read(Source& src, T& rec) {
  return read_record(src, &rec, shape);
}
template <class T>
void RecordReader<T>::write_fields(Writer& w, const T& rec) {
  write_all(w, rec, std::make_index_sequence<count>{});
}

}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<detail::IsRecord<T>>> {
  static std::string expecting();
  static qv::Result<void, Error> read(Source& src, T& out);
  static void write(Writer& w, const T& rec);
  // For a record holding this one flat: whether this one reads `key`, and its fields without
  // the object around them.
  static bool reads(std::string_view key);
  static void write_fields(Writer& w, const T& rec);
};

template <class T>
std::string Codec<T, std::enable_if_t<detail::IsRecord<T>>>::expecting() {
  return detail::RecordReader<T>::expecting();
}
template <class T>
qv::Result<void, Error> Codec<T, std::enable_if_t<detail::IsRecord<T>>>::read(Source& src, T& out) {
  return detail::RecordReader<T>::read(src, out);
}
template <class T>
void Codec<T, std::enable_if_t<detail::IsRecord<T>>>::write(Writer& w, const T& rec) {
  w.begin_object();
  detail::RecordReader<T>::write_fields(w, rec);
  w.end_object();
}
template <class T>
bool Codec<T, std::enable_if_t<detail::IsRecord<T>>>::reads(std::string_view key) {
  return detail::RecordReader<T>::reads(key);
}
template <class T>
void Codec<T, std::enable_if_t<detail::IsRecord<T>>>::write_fields(Writer& w, const T& rec) {
  detail::RecordReader<T>::write_fields(w, rec);
}

// The whole-text reader of a T; its member is defined outside the class so that an extern
// declaration keeps it out of the files that only call from_text.
template <class T>
struct TextReader {
  static qv::Result<T, Error> read(std::string_view text);
};

// A record's codec compiled once: `QV_JSON_EXTERN(ns::T);` at global scope at the end of the header
// that declares the record and `QV_JSON_INSTANTIATE(ns::T);` in that header's .cc; the files that
// only use the record then neither instantiate nor emit its reader and writer, and a missing
// instantiation fails the link.
#define QV_JSON_EXTERN(...)                        \
  extern template struct json::Codec<__VA_ARGS__>; \
  extern template struct json::TextReader<__VA_ARGS__>
#define QV_JSON_INSTANTIATE(...)            \
  template struct json::Codec<__VA_ARGS__>; \
  template struct json::TextReader<__VA_ARGS__>
// The same for a request or query record, which is only ever written: its writer alone.
#define QV_JSON_EXTERN_WRITER(...) \
  extern template void json::Codec<__VA_ARGS__>::write(json::Writer&, const __VA_ARGS__&)
#define QV_JSON_INSTANTIATE_WRITER(...) template void json::Codec<__VA_ARGS__>::write(json::Writer&, const __VA_ARGS__&)

// ---- entry points ----

namespace detail {
// The whole text read into `out` by `read`, then only white space; the part of every record's
// whole-text reader that does not depend on the record, compiled once.
qv::Result<void, Error> read_whole_text(std::string_view text, qv::Result<void, Error> (*read)(Source&, void*),
                                        void* out);
}  // namespace detail

template <class T>
qv::Result<T, Error> TextReader<T>::read(std::string_view text) {
  T out{};
  auto r = detail::read_whole_text(
      text, [](Source& src, void* into) { return Codec<T>::read(src, *static_cast<T*>(into)); }, &out);
  if (!r) return qv::fail(std::move(r).error());
  return out;
}
// A free value is a reply of several groups: its whole-text reader is compiled once, in codecs.cc.
extern template struct TextReader<Any>;

// The whole text as a T (only white space may follow the value).
template <class T>
qv::Result<T, Error> from_text(std::string_view text) {
  return TextReader<T>::read(text);
}

// A T from a held value, by the same rules (its errors have no place).
template <class T>
qv::Result<T, Error> from_held(const Value& value) {
  HeldSource src(value);
  T out{};
  if (auto r = Codec<T>::read(src, out); !r) return qv::fail(std::move(r).error());
  return out;
}

// A T from a free value (e.g. one element of a free `conflicts` array), by the same rules.
template <class T>
qv::Result<T, Error> from_any(const Any& value) {
  return from_held<T>(to_held_value(value));
}

// Compact JSON text of a value, without a line feed (invalid UTF-8 written as U+FFFD).
template <class T>
std::string to_text(const T& value) {
  std::string out;
  Writer w(out);
  Codec<T>::write(w, value);
  return out;
}

// What a request without a real body sends.
struct NoBody {};
template <>
struct Codec<NoBody> {
  static void write(Writer& w, const NoBody&) { w.null(); }
};

// A request body: compact JSON and one line feed ("null\n" for NoBody). Fails, with the writer's
// description, when a text is not valid UTF-8.
template <class T>
qv::Result<std::string, Error> encode(const T& value) {
  std::string out;
  out.reserve(128);
  Writer w(out);
  Codec<T>::write(w, value);
  if (w.fault()) return qv::fail(Error(*w.fault()));
  out.push_back('\n');
  return out;
}

}  // namespace json
