// How an error reported by the operating system reads everywhere: "No such file or directory (os error 2)".
#pragma once

#include <cstring>
#include <string>
#include <system_error>

namespace qv {

inline std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// Errors of other categories (a library's own codes) read as their message alone.
inline std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  }
  return ec.message();
}

}  // namespace qv
