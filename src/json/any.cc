/*
 * Keeps a JSON value in one of two forms: compact text in text_, or a library tree in storage_.
 * While text_ is non-empty it is the value, and the tree is not consulted. Type queries, copies
 * and writing work on either form as it stands; library(), and with it the setters, first calls
 * unfold(), which parses the text into the tree and empties text_. The free helpers convert
 * between the tree, the held Value, a Source and a Writer, recursing once per nesting level.
 */
#include "json/any.h"

#include <new>

#include "json/compact.h"
#include "json/record.h"

namespace json {

namespace {

using Library = nlohmann::json;
// storage_ is raw bytes that a Library is constructed in, so a library build with a bigger object
// must stop here instead of overrunning it.
static_assert(sizeof(Library) <= 16 && alignof(Library) <= 8, "json::Any's storage is too small");

void write_library(Writer& w, const Library& v) {
  switch (v.type()) {
    case Library::value_t::null:
      return w.null();
    case Library::value_t::boolean:
      return w.boolean(v.get<bool>());
    case Library::value_t::number_integer:
      return w.number(v.get<std::int64_t>());
    case Library::value_t::number_unsigned:
      return w.number(v.get<std::uint64_t>());
    case Library::value_t::number_float:
      return w.number(v.get<double>());
    case Library::value_t::string:
      return w.string(v.get_ref<const std::string&>());
    case Library::value_t::array:
      w.begin_array();
      for (const auto& item : v) write_library(w, item);
      return w.end_array();
    case Library::value_t::object:
      w.begin_object();
      for (const auto& [k, item] : v.items()) {
        w.key(k);
        write_library(w, item);
      }
      return w.end_object();
    // Neither kind has a JSON spelling; null keeps the output well formed.
    case Library::value_t::binary:
    case Library::value_t::discarded:
      return w.null();
  }
}

Library library_of(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return Library(nullptr);
    case Value::Kind::Bool:
      return Library(v.boolean);
    case Value::Kind::Unsigned:
      return Library(v.u);
    case Value::Kind::Signed:
      return Library(v.i);
    case Value::Kind::Float:
      return Library(v.f);
    case Value::Kind::String:
      return Library(v.string);
    case Value::Kind::Array: {
      Library a = Library::array();
      for (const auto& item : v.items) a.push_back(library_of(item));
      return a;
    }
    case Value::Kind::Object: {
      Library o = Library::object();
      // Assigning by key lets the last repeat win: members b=[1], then b={} leave a single b
      // holding {}.
      for (const auto& [key, item] : v.members) o[key] = library_of(item);
      return o;
    }
  }
  return Library(nullptr);
}

// The library's value of a free value's compact text, built directly (no held tree in between).
Library library_from(Source& src) {
  auto k = src.peek();
  if (!k) return Library(nullptr);  // the text was written by free_value: not reached
  switch (*k) {
    case Next::Bool:
      // Results are unwrapped untested from here on, so the source must hold text already known to
      // be well formed.
      return Library(src.take_bool().value());
    case Next::Number: {
      const Number n = src.take_number().value();
      switch (n.kind) {
        case Number::Kind::Unsigned:
          return Library(n.u);
        case Number::Kind::Signed:
          return Library(n.i);
        case Number::Kind::Float:
          return Library(n.f);
      }
      return Library(nullptr);
    }
    case Next::String:
      return Library(std::move(src.take_string()).value());
    case Next::Array: {
      Library a = Library::array();
      (void)src.begin_array();
      while (src.next_element().value()) a.push_back(library_from(src));
      (void)src.end_array();
      return a;
    }
    case Next::Object: {
      Library o = Library::object();
      (void)src.begin_object();
      std::string key;
      while (src.next_key(key).value()) {
        (void)src.value_follows();
        o[key] = library_from(src);
      }
      (void)src.end_object();
      return o;
    }
    case Next::Null:
    case Next::Other:
      break;
  }
  (void)src.take_null();
  return Library(nullptr);
}

Value held_of(const Library& a) {
  Value v;
  switch (a.type()) {
    case Library::value_t::boolean:
      v.kind = Value::Kind::Bool;
      v.boolean = a.get<bool>();
      break;
    case Library::value_t::number_unsigned:
      v.kind = Value::Kind::Unsigned;
      v.u = a.get<std::uint64_t>();
      break;
    // The library keeps a non-negative integer as signed if it was built from a signed type. After
    // set_signed(5) the result is Unsigned 5, while -3 stays Signed, so equal numbers get one kind
    // however they were made.
    case Library::value_t::number_integer: {
      std::int64_t i = a.get<std::int64_t>();
      if (i >= 0) {
        v.kind = Value::Kind::Unsigned;  // as text would have given it
        v.u = static_cast<std::uint64_t>(i);
      } else {
        v.kind = Value::Kind::Signed;
        v.i = i;
      }
      break;
    }
    case Library::value_t::number_float:
      v.kind = Value::Kind::Float;
      v.f = a.get<double>();
      break;
    case Library::value_t::string:
      v.kind = Value::Kind::String;
      v.string = a.get<std::string>();
      break;
    case Library::value_t::array:
      v.kind = Value::Kind::Array;
      for (const auto& item : a) v.items.push_back(held_of(item));
      break;
    case Library::value_t::object:
      v.kind = Value::Kind::Object;
      for (const auto& [key, item] : a.items()) v.members.emplace_back(key, held_of(item));
      break;
    default:
      break;
  }
  return v;
}

}  // namespace

Any::Any() noexcept { new (storage_) Library(); }
Any::Any(bool b) { new (storage_) Library(b); }
Any::Any(double f) { new (storage_) Library(f); }
Any::Any(std::string s) { new (storage_) Library(std::move(s)); }
Any::Any(std::initializer_list<std::pair<std::string, Any>> members) {
  Library& o = *new (storage_) Library(Library::object());
  for (const auto& [key, value] : members) o[key] = value.library();
}
Any::Any(const std::map<std::string, Any>& members) {
  Library& o = *new (storage_) Library(Library::object());
  for (const auto& [key, value] : members) o[key] = value.library();
}
// Parentheses matter: with braces the library's initializer-list constructor could wrap the value
// in an array.
Any::Any(nlohmann::json v) { new (storage_) Library(std::move(v)); }
Any::Any(const Any& other) : text_(other.text_) { new (storage_) Library(other.held_library()); }
Any::Any(Any&& other) noexcept : text_(std::move(other.text_)) {
  // A moved-from string has unspecified contents. Clearing it makes the source fall back to its
  // tree, which the move leaves null.
  other.text_.clear();
  new (storage_) Library(std::move(other.held_library()));
}
Any& Any::operator=(const Any& other) {
  if (this != &other) {
    held_library() = other.held_library();
    text_ = other.text_;
  }
  return *this;
}
Any& Any::operator=(Any&& other) noexcept {
  // Without this test a self-move would reach the clear() below and lose the text.
  if (this != &other) {
    held_library() = std::move(other.held_library());
    text_ = std::move(other.text_);
    other.text_.clear();
  }
  return *this;
}
Any::~Any() { held_library().~Library(); }

// The text must be compact, as the writer gives it, since the queries look at its first byte and
// blank() compares it whole. "null" is stored as a null tree with empty text_, and an empty
// argument ends up the same way.
Any Any::of_text(std::string text) {
  Any v;
  if (text != "null") v.text_ = std::move(text);
  return v;
}

// Assigning through library() empties text_ first; otherwise old text would go on hiding the new
// number.
void Any::set_signed(std::int64_t i) { library() = i; }
void Any::set_unsigned(std::uint64_t u) { library() = u; }

Any Any::array() { return Any(Library::array()); }
Any Any::object() { return Any(Library::object()); }
Any Any::parse(std::string_view text) { return Any(Library::parse(text)); }

nlohmann::json& Any::held_library() const { return *std::launder(reinterpret_cast<Library*>(storage_)); }

void Any::unfold() const {
  if (text_.empty()) return;
  TextSource src(text_);
  src.keep_wide_numbers();
  // text_ is released after this because src reads from it. Its emptiness then tells the other
  // methods to use the tree.
  held_library() = library_from(src);
  std::string().swap(text_);  // the text's memory goes with it
}

nlohmann::json& Any::library() {
  unfold();
  return held_library();
}
// Constness covers the value, not its form: this call may still rewrite text_ and the tree, so
// threads sharing one Any must not make the first call at the same time.
const nlohmann::json& Any::library() const {
  unfold();
  return held_library();
}

bool Any::is_null() const { return text_.empty() ? held_library().is_null() : text_ == "null"; }
// One byte settles the type because compact text has no leading space.
bool Any::is_object() const { return text_.empty() ? held_library().is_object() : text_[0] == '{'; }
bool Any::is_array() const { return text_.empty() ? held_library().is_array() : text_[0] == '['; }
bool Any::is_string() const { return text_.empty() ? held_library().is_string() : text_[0] == '"'; }
bool Any::blank() const {
  if (!text_.empty()) return text_ == "null" || text_ == "\"\"" || text_ == "[]" || text_ == "{}";
  const Library& v = held_library();
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  return v.is_null() || ((v.is_object() || v.is_array()) && v.empty());
}
std::size_t Any::size() const { return text_.empty() ? held_library().size() : compact::size(text_); }
// Follows the library, where a string is never empty: for "" this gives false although blank()
// gives true.
bool Any::empty() const {
  if (text_.empty()) return held_library().empty();
  return (is_object() || is_array()) ? compact::size(text_) == 0 : is_null();
}
// A null value turns into an array here, and into an object in set(); the library throws for other
// mismatched types.
void Any::push_back(Any item) { library().push_back(std::move(item.library())); }
void Any::set(const std::string& key, Any value) { library()[key] = std::move(value.library()); }

bool operator==(const Any& a, const Any& b) {
  // Equal texts are equal values; other texts may still be (1 and 1.0 are), as the library says.
  if (!a.text_.empty() && a.text_ == b.text_) return true;
  return a.library() == b.library();
}

Any to_any(const Value& v) { return Any(library_of(v)); }
Value to_held_value(const Any& a) {
  if (a.text_.empty()) return held_of(a.held_library());
  TextSource src(a.text_);
  src.keep_wide_numbers();
  // Reads the text directly, so a keeps its text form; a failed read yields a default Value.
  auto v = src.take_held();
  return v ? std::move(v).value() : Value{};
}

qv::Result<Any, Error> parse_any(std::string_view text) {
  TextSource src(text);
  auto v = src.take_any_in_range();
  if (!v) return v;
  if (auto r = src.finish(); !r) return qv::fail(std::move(r).error());
  return v;
}

qv::Result<Any, Error> parse_any_as_written(std::string_view text, int max_nesting) {
  TextSource src(text);
  // The limit has to be set before take_any, which does the reading.
  src.limit_nesting(max_nesting);
  auto v = src.take_any();
  if (!v) return v;
  if (auto r = src.finish(); !r) return qv::fail(std::move(r).error());
  return v;
}

void Writer::any(const Any& v) {
  if (!v.text_.empty()) {
    // The text goes straight into out_, past the Writer's own value methods, so the separator has
    // to be requested here.
    separate();
    // Room for the value and the few closing bytes after it, so that a large value is not
    // followed by a doubling of the whole text for its last bracket or line feed.
    if (out_.capacity() - out_.size() < v.text_.size()) out_.reserve(out_.size() + v.text_.size() + 64);
    out_ += v.text_;
    return;
  }
  write_library(*this, v.held_library());
}

}  // namespace json
