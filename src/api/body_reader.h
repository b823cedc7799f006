// A streamed request body, apart from the HTTP layer so that a reader can be written and handed
// on without it.
#pragma once

#include <cstddef>

#include "api/error.h"
#include "base/result.h"

namespace api {

// A streamed request body: read() fills at most `max` bytes and returns how many (0 at the end).
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual qv::Result<std::size_t, ApiError> read(char* buf, std::size_t max) = 0;
};

}  // namespace api
