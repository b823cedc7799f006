// The application/x-www-form-urlencoded serializer of the WHATWG URL Standard, for query strings,
// and the turning of a declared record into query pairs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/record.h"

namespace form {

using Pair = std::pair<std::string, std::string>;
using Pairs = std::vector<Pair>;

// ASCII letters, digits and "*-._" stay, a space becomes "+", every other byte "%XX".
std::string encode(std::string_view text);
void append_encoded(std::string& out, std::string_view text);

// "n1=v1&n2=v2" with both sides encoded; empty text for no pairs.
std::string serialize(const Pairs& pairs);

// A query record is any record declared for the JSON layer (json/record.h): each present field
// gives one pair in declaration order (text unchanged, booleans "true"/"false", numbers in
// decimal); an absent optional (or one written as null) gives none. A list or nested record cannot be a pair and fails
// with a message naming the key. `Pairs` itself passes through.
template <class T>
qv::Result<Pairs, std::string> pairs_of(const T& record);

// ---- implementation ----

namespace detail {
// The pairs of a record's compact JSON text, read back off it.
qv::Result<Pairs, std::string> pairs_of_json(const std::string& text);
}  // namespace detail

template <class T>
qv::Result<Pairs, std::string> pairs_of(const T& record) {
  if constexpr (std::is_same_v<T, Pairs>) {
    return record;
  } else {
    // The record's own writer decides presence and order.
    return detail::pairs_of_json(json::to_text(record));
  }
}

}  // namespace form
