#include "commands/upload/validate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/file_system.h"

namespace upload {
namespace {

const std::string kMcap("\x89MCAP0\r\n", 8);
const std::string kBag("#ROSBAG V2.0\n");
const std::string kShort = "file is too short to be an MCAP or ROS 1 bag file";
const std::string kBadMagic = "magic bytes do not match bag or mcap format";

std::string write_temp(const std::string& bytes) {
  static int n = 0;
  // ctest runs each case in a process of its own, side by side: the pid keeps their files apart.
  std::string path = ::testing::TempDir() + "/validate_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string outcome(const std::string& bytes) {
  std::string path = write_temp(bytes);
  auto r = validate(qv::real_file_system(), path);
  std::remove(path.c_str());
  return r.ok() ? "ok" : r.error();
}

TEST(UploadValidate, ShortFiles) {
  for (size_t n = 0; n < 8; ++n) EXPECT_EQ(outcome(kMcap.substr(0, n)), kShort) << n;
  // 8 to 12 bytes that are not the MCAP magic: too short for the bag magic.
  for (size_t n = 8; n < 13; ++n) EXPECT_EQ(outcome(kBag.substr(0, n)), kShort) << n;
  EXPECT_EQ(outcome(std::string(12, 'x')), kShort);
}

TEST(UploadValidate, ThirteenBytesOrMore) {
  EXPECT_EQ(outcome(kMcap), "ok");  // first and last 8 bytes are the same bytes
  EXPECT_EQ(outcome(kMcap + "anything at all" + kMcap), "ok");
  EXPECT_EQ(outcome(kMcap + "cut off recording"), "truncated mcap file");
  EXPECT_EQ(outcome(kMcap + "1234567"), "truncated mcap file");
  EXPECT_EQ(outcome(kBag), "ok");
  EXPECT_EQ(outcome(kBag + std::string("\0\1\2 whatever", 12)), "ok");
  EXPECT_EQ(outcome("#ROSBAG V1.2\n and more"), kBadMagic);
  EXPECT_EQ(outcome(std::string(13, 'x')), kBadMagic);
  EXPECT_EQ(outcome(std::string("\x89MCAP0\r\n", 7) + "xxxxxxxxx"), kBadMagic);
}

TEST(UploadValidate, OpenAndReadErrors) {
  std::string missing = ::testing::TempDir() + "/validate_missing_file";
  std::remove(missing.c_str());
  auto r = validate(qv::real_file_system(), missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");

  auto dir = validate(qv::real_file_system(), ::testing::TempDir());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "failed to read magic bytes: Is a directory (os error 21)");

  // Neither waits for a writer nor reads zeros without end.
  const std::string fifo = ::testing::TempDir() + "/validate_fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    auto special = validate(qv::real_file_system(), path);
    ASSERT_FALSE(special.ok()) << path;
    EXPECT_EQ(special.error(), path + " is not a regular file") << path;
  }
  std::remove(fifo.c_str());
}

}  // namespace
}  // namespace upload
