// What a failed zstd or lz4 call says. A call that failed for want of memory is no fault of the
// input: it throws std::bad_alloc, as every other allocation of the format code does.
#pragma once

#include <cstddef>
#include <string>

namespace format {

// The error's own name, for a result the library reports as an error.
std::string zstd_failure(std::size_t result);
std::string lz4_failure(std::size_t result);

}  // namespace format
