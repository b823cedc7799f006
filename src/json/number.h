// A JSON number kept in the form it was read (unsigned, negative integer or float), for record
// fields that must show it back as received: 3600.0 stays 3600.0, 86400 stays 86400.
#pragma once

#include <string>

#include "json/record.h"

namespace json {

template <>
struct Codec<Number> {
  static std::string expecting() { return "a number"; }
  static qv::Result<void, Error> read(Source& src, Number& out) {
    auto k = src.peek();
    if (!k) return qv::fail(std::move(k).error());
    if (*k != Next::Number) return qv::fail(src.invalid_type(expecting()));
    auto n = src.take_number();
    if (!n) return qv::fail(std::move(n).error());
    out = *n;
    return {};
  }
  static void write(Writer& w, const Number& n) {
    switch (n.kind) {
      case Number::Kind::Unsigned:
        return w.number(n.u);
      case Number::Kind::Signed:
        return w.number(n.i);
      case Number::Kind::Float:
        return w.number(n.f);
    }
  }
};

}  // namespace json
