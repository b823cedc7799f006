#include "format/error.h"

#include <gtest/gtest.h>

namespace format {
namespace {

TEST(FormatError, TextsPerCase) {
  EXPECT_EQ(Error::bad_magic().text(), "magic bytes do not match bag or mcap format");
  EXPECT_EQ(Error::truncated_mcap().text(), "truncated mcap file");
  EXPECT_EQ(Error::unsupported_compression("bz2").text(), "unsupported rosbag compression: bz2");
  EXPECT_EQ(Error::message("bad chunk").text(), "bad chunk");
  EXPECT_EQ(Error::io(std::make_error_code(std::errc::no_such_file_or_directory)).text(),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace format
