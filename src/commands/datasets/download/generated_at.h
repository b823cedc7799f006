// The time stamp of a dataset download's manifest (written with the manifest's text, manifest.cc).
#pragma once

#include <chrono>
#include <string>

namespace datasets::download {

// RFC 3339 in UTC with "Z"; the fraction only when not zero. Empty outside the years 0 to 9999.
std::string generated_at_text(std::chrono::system_clock::time_point now);

}  // namespace datasets::download
