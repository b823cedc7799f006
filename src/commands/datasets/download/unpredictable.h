// Unpredictable text for the names of temporary files.
#pragma once

#include <string>

namespace datasets::download {

// Sixteen lower-case hex digits from the system's entropy source.
std::string unpredictable_hex();

}  // namespace datasets::download
