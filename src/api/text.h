// Small text helpers of the API client.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace api {

std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
// Unicode scalar values in valid UTF-8 text.
std::size_t utf8_scalar_count(std::string_view s);
// Replaces each invalid UTF-8 sequence by U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace api
