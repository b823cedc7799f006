// The leaf codecs and the shared instantiations that every record's reader and writer use.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/number.h"
#include "json/record.h"

namespace json {

std::string Codec<bool>::expecting() { return "a boolean"; }

// Peeking before taking lets a wrong type be reported through expecting(). out is assigned last,
// so it keeps its old value on failure.
qv::Result<void, Error> Codec<bool>::read(Source& src, bool& out) {
  auto k = src.peek();
  if (!k) return qv::fail(std::move(k).error());
  if (*k != Next::Bool) return qv::fail(src.invalid_type(expecting()));
  auto b = src.take_bool();
  if (!b) return qv::fail(std::move(b).error());
  out = *b;
  return {};
}

void Codec<bool>::write(Writer& w, bool b) { w.boolean(b); }

std::string Codec<std::string>::expecting() { return "a string"; }

qv::Result<void, Error> Codec<std::string>::read(Source& src, std::string& out) {
  auto k = src.peek();
  if (!k) return qv::fail(std::move(k).error());
  if (*k != Next::String) return qv::fail(src.invalid_type(expecting()));
  auto s = src.take_string();
  if (!s) return qv::fail(std::move(s).error());
  out = std::move(s).value();
  return {};
}

void Codec<std::string>::write(Writer& w, const std::string& s) { w.string(s); }

std::string Codec<Any>::expecting() { return "any valid JSON value"; }

// No peek or type check is needed, since every kind of JSON value is acceptable here.
qv::Result<void, Error> Codec<Any>::read(Source& src, Any& out) {
  auto v = src.take_any();
  if (!v) return qv::fail(std::move(v).error());
  out = std::move(v).value();
  return {};
}

void Codec<Any>::write(Writer& w, const Any& v) { w.any(v); }

std::string Codec<Value>::expecting() { return "any valid JSON value"; }

qv::Result<void, Error> Codec<Value>::read(Source& src, Value& out) {
  auto v = src.take_held();
  if (!v) return qv::fail(std::move(v).error());
  out = std::move(v).value();
  return {};
}

void Codec<Value>::write(Writer& w, const Value& v) { w.held(v); }

std::string Codec<Number>::expecting() { return "a number"; }

qv::Result<void, Error> Codec<Number>::read(Source& src, Number& out) {
  auto k = src.peek();
  if (!k) return qv::fail(std::move(k).error());
  if (*k != Next::Number) return qv::fail(src.invalid_type(expecting()));
  auto n = src.take_number();
  if (!n) return qv::fail(std::move(n).error());
  out = *n;
  return {};
}

// Picking the overload by kind keeps integers exact: 18446744073709551615 is written from u and
// never passes through a double, which could not hold it.
void Codec<Number>::write(Writer& w, const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned:
      return w.number(n.u);
    case Number::Kind::Signed:
      return w.number(n.i);
    case Number::Kind::Float:
      return w.number(n.f);
  }
}

namespace detail {

// The list is a void pointer handled through callbacks, so one compiled loop serves lists of any
// item type. The callbacks must all expect the type that list really points to.
qv::Result<void, Error> read_sequence(Source& src, void* list, void (*clear)(void* list),
                                      void (*reserve)(void* list, std::size_t n), std::size_t item_size,
                                      qv::Result<void, Error> (*read_push)(Source& src, void* list)) {
  auto k = src.peek();
  if (!k) return qv::fail(std::move(k).error());
  if (*k != Next::Array) return qv::fail(src.invalid_type("a sequence"));
  // Asked before begin_array moves the source on. Zero skips the reserve below, and the list then
  // grows as items arrive.
  const std::size_t ahead = src.elements_ahead(item_size);
  if (auto r = src.begin_array(); !r) return r;
  // Clearing waits until the array has opened, so a value of the wrong type leaves the list
  // untouched. A failure further on leaves the items pushed so far.
  clear(list);
  if (ahead > 0) reserve(list, ahead);
  while (true) {
    auto more = src.next_element();
    if (!more) return qv::fail(std::move(more).error());
    if (!*more) break;
    // Only an item's own error goes through place_in_array; errors from next_element and end_array
    // are returned as they come.
    if (auto r = read_push(src, list); !r) return qv::fail(src.place_in_array(std::move(r).error()));
  }
  return src.end_array();
}

}  // namespace detail

QV_JSON_SHARED_CODECS();
// Explicit instantiation emits the members here, so other files can link to them without compiling
// their own.
template struct TextReader<Any>;
template struct Codec<std::optional<Number>>;

}  // namespace json
