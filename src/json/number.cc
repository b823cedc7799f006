/*
 * Carries a JSON number through in the kind it was read, choosing the Writer overload by that
 * kind.
 */
#include "json/number.h"

#include <utility>

namespace json {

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

// The single instantiation that number.h declares extern; users of the optional codec would not
// link without it.
template struct Codec<std::optional<Number>>;

}  // namespace json
