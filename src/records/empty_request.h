// The body of a request that carries nothing: the empty JSON object.
#pragma once

#include "json/record.h"

namespace records {
struct EmptyRequest {};
}  // namespace records

namespace json {
template <>
struct Codec<records::EmptyRequest> {
  static void write(Writer& w, const records::EmptyRequest&) {
    w.begin_object();
    w.end_object();
  }
};
}  // namespace json
