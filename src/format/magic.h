// The magic bytes that open recording files, and the error of reading them.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "format/error.h"

namespace format {

inline constexpr uint8_t kRosbagMagic[13] = {'#', 'R', 'O', 'S', 'B', 'A', 'G', ' ', 'V', '2', '.', '0', '\n'};

// The user-facing error of an I/O failure met while reading a file's magic bytes; `what` is the
// I/O error's own text, as for Error::io.
Error magic_read_error(const std::error_code& code, std::string what = {});

}  // namespace format
