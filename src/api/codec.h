// Request bodies and reply records through the strict JSON record layer.
#pragma once

#include <string>
#include <string_view>

#include "api/error.h"
#include "base/result.h"
#include "json/record.h"

namespace api {

// The body of a request that has none but still sends one: "null\n".
using NoBody = json::NoBody;

// Compact JSON followed by one line feed; a writer failure is the JSON case.
template <typename T>
qv::Result<std::string, ApiError> encode_json(const T& value) {
  auto r = json::encode(value);
  if (!r) return qv::fail(ApiError::json(r.error().text()));
  return std::move(r).value();
}

// A reply body decoded into T; a failure is the response-error case of the decode kind, no URL.
template <typename T>
qv::Result<T, ApiError> decode_reply(std::string_view body) {
  auto r = json::from_text<T>(body);
  if (!r) return qv::fail(ApiError::response_error(HttpError::decoding(r.error().text())));
  return std::move(r).value();
}

}  // namespace api
