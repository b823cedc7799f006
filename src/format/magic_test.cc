/*
 * Pins the exact user-facing texts for a file that ends too early and for other I/O failures.
 */
#include "format/magic.h"

#include <gtest/gtest.h>

namespace format {
namespace {

TEST(MagicReadError, Texts) {
  EXPECT_EQ(magic_read_error(unexpected_eof()), Error::message("file is too short to be an MCAP or ROS 1 bag file"));
  EXPECT_EQ(magic_read_error(std::make_error_code(std::errc::is_a_directory), "Is a directory (os error 21)"),
            Error::message("failed to read magic bytes: Is a directory (os error 21)"));
  // With no text passed, the wording comes from the error code itself.
  EXPECT_EQ(magic_read_error(std::make_error_code(std::errc::io_error)).text(),
            "failed to read magic bytes: Input/output error (os error 5)");
}

}  // namespace
}  // namespace format
