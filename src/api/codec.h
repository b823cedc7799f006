// How reply records are read from JSON bodies and request records written to them. Record types
// plug in by specialising JsonCodec (the strict record reader provides the general one).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/error.h"
#include "base/result.h"

namespace api {

// read: the record from one JSON text (only white space may follow); the error is the reader's
// description of the fault. write: compact JSON text without the trailing line feed.
template <typename T, typename Enable = void>
struct JsonCodec;

// Free-form values: written with object keys in ascending byte order; invalid UTF-8 is an error.
template <>
struct JsonCodec<nlohmann::json> {
  static qv::Result<nlohmann::json, std::string> read(std::string_view text);
  static qv::Result<std::string, std::string> write(const nlohmann::json& v);
};

// The body of a request that has none but still sends one: JSON null.
struct NoBody {};
template <>
struct JsonCodec<NoBody> {
  static qv::Result<std::string, std::string> write(const NoBody&) { return std::string("null"); }
};

// Compact JSON followed by one line feed; a writer failure is the JSON case.
template <typename T>
qv::Result<std::string, ApiError> encode_json(const T& value) {
  auto r = JsonCodec<T>::write(value);
  if (!r) return qv::fail(ApiError::json(std::move(r).error()));
  std::string out;
  out.reserve(128);
  out += *r;
  out += '\n';
  return out;
}

// A reply body decoded into T; a failure is the response-error case of the decode kind, no URL.
template <typename T>
qv::Result<T, ApiError> decode_reply(std::string_view body) {
  auto r = JsonCodec<T>::read(body);
  if (!r) return qv::fail(ApiError::response_error(HttpError::decoding(std::move(r).error())));
  return std::move(r).value();
}

}  // namespace api
