// A JSON number kept in the form it was read (unsigned, negative integer or float), for record
// fields that must show it back as received: 3600.0 stays 3600.0, 86400 stays 86400.
#pragma once

#include <optional>
#include <string>

#include "json/record.h"

namespace json {

// Defined in codecs.cc beside the other leaf codecs, so that the groups whose records hold one
// share a single copy.
template <>
struct Codec<Number> {
  static std::string expecting();
  static qv::Result<void, Error> read(Source& src, Number& out);
  static void write(Writer& w, const Number& n);
};
extern template struct Codec<std::optional<Number>>;

}  // namespace json
