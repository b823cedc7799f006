#include "json/any.h"

#include <new>

#include "json/record.h"

namespace json {

namespace {

using Library = nlohmann::json;
static_assert(sizeof(Library) <= 16 && alignof(Library) <= 8, "json::Any's storage is too small");

void write_library(Writer& w, const Library& v) {
  switch (v.type()) {
    case Library::value_t::null: return w.null();
    case Library::value_t::boolean: return w.boolean(v.get<bool>());
    case Library::value_t::number_integer: return w.number(v.get<std::int64_t>());
    case Library::value_t::number_unsigned: return w.number(v.get<std::uint64_t>());
    case Library::value_t::number_float: return w.number(v.get<double>());
    case Library::value_t::string: return w.string(v.get_ref<const std::string&>());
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
    case Library::value_t::binary:
    case Library::value_t::discarded: return w.null();
  }
}

Library library_of(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return Library(nullptr);
    case Value::Kind::Bool: return Library(v.boolean);
    case Value::Kind::Unsigned: return Library(v.u);
    case Value::Kind::Signed: return Library(v.i);
    case Value::Kind::Float: return Library(v.f);
    case Value::Kind::String: return Library(v.string);
    case Value::Kind::Array: {
      Library a = Library::array();
      for (const auto& item : v.items) a.push_back(library_of(item));
      return a;
    }
    case Value::Kind::Object: {
      Library o = Library::object();
      for (const auto& [key, item] : v.members) o[key] = library_of(item);
      return o;
    }
  }
  return Library(nullptr);
}

Value held_of(const Library& a) {
  Value v;
  switch (a.type()) {
    case Library::value_t::boolean: v.kind = Value::Kind::Bool; v.boolean = a.get<bool>(); break;
    case Library::value_t::number_unsigned: v.kind = Value::Kind::Unsigned; v.u = a.get<std::uint64_t>(); break;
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
    case Library::value_t::number_float: v.kind = Value::Kind::Float; v.f = a.get<double>(); break;
    case Library::value_t::string: v.kind = Value::Kind::String; v.string = a.get<std::string>(); break;
    case Library::value_t::array:
      v.kind = Value::Kind::Array;
      for (const auto& item : a) v.items.push_back(held_of(item));
      break;
    case Library::value_t::object:
      v.kind = Value::Kind::Object;
      for (const auto& [key, item] : a.items()) v.members.emplace_back(key, held_of(item));
      break;
    default: break;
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
Any::Any(nlohmann::json v) { new (storage_) Library(std::move(v)); }
Any::Any(const Any& other) { new (storage_) Library(other.library()); }
Any::Any(Any&& other) noexcept { new (storage_) Library(std::move(other.library())); }
Any& Any::operator=(const Any& other) {
  library() = other.library();
  return *this;
}
Any& Any::operator=(Any&& other) noexcept {
  library() = std::move(other.library());
  return *this;
}
Any::~Any() { library().~Library(); }

void Any::set_signed(std::int64_t i) { library() = i; }
void Any::set_unsigned(std::uint64_t u) { library() = u; }

Any Any::array() { return Any(Library::array()); }
Any Any::object() { return Any(Library::object()); }
Any Any::parse(std::string_view text) { return Any(Library::parse(text)); }

nlohmann::json& Any::library() { return *std::launder(reinterpret_cast<Library*>(storage_)); }
const nlohmann::json& Any::library() const { return *std::launder(reinterpret_cast<const Library*>(storage_)); }

bool Any::is_null() const { return library().is_null(); }
bool Any::is_object() const { return library().is_object(); }
bool Any::is_array() const { return library().is_array(); }
bool Any::is_string() const { return library().is_string(); }
bool Any::blank() const {
  const Library& v = library();
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  return v.is_null() || ((v.is_object() || v.is_array()) && v.empty());
}
std::size_t Any::size() const { return library().size(); }
bool Any::empty() const { return library().empty(); }
void Any::push_back(Any item) { library().push_back(std::move(item.library())); }
void Any::set(const std::string& key, Any value) { library()[key] = std::move(value.library()); }

bool operator==(const Any& a, const Any& b) { return a.library() == b.library(); }

Any to_any(const Value& v) { return Any(library_of(v)); }
Value to_held_value(const Any& a) { return held_of(a.library()); }

qv::Result<Any, Error> parse_any(std::string_view text) {
  auto v = parse_held(text);
  if (!v) return qv::fail(std::move(v).error());
  return to_any(*v);
}

void Writer::any(const Any& v) { write_library(*this, v.library()); }

}  // namespace json
