/*
 * Words a failure to read a file's first bytes, telling a too-short file from other I/O errors.
 */
#include "format/magic.h"

namespace format {

Error magic_read_error(const std::error_code& code, std::string what) {
  if (is_unexpected_eof(code)) return Error::message("file is too short to be an MCAP or ROS 1 bag file");
  return Error::message("failed to read magic bytes: " + Error::io(code, std::move(what)).text());
}

}  // namespace format
