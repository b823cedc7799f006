// The format layer's own open follows the file seam's rule for a file read by name.
#include "format/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace format {
namespace {

TEST(PosixFileOpenRead, RegularFilesOnlyAndNeverBlocks) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("posix_open_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "data.mcap", std::ios::binary) << "abcdef";
  std::filesystem::create_symlink(dir / "data.mcap", dir / "link.mcap");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // no writer: a blocking open would hang
  std::filesystem::create_symlink("/dev/zero", dir / "zero");

  for (const char* name : {"data.mcap", "link.mcap"}) {
    auto f = PosixFile::open_read((dir / name).string());
    ASSERT_TRUE(f.ok()) << name;
    uint8_t buf[8];
    auto got = f->read(buf, sizeof buf);  // the descriptor blocks again once found regular
    ASSERT_TRUE(got.ok()) << name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), *got), "abcdef");
    EXPECT_EQ(*f->size(), 6u);
  }
  const struct {
    std::string name;
    std::error_code expected;
  } refused[] = {
      {"pipe", qv::make_error_code(qv::FileErrc::not_regular_file)},
      {"zero", qv::make_error_code(qv::FileErrc::not_regular_file)},
      {".", std::error_code(EISDIR, std::generic_category())},
      {"missing", std::error_code(ENOENT, std::generic_category())},
  };
  for (const auto& c : refused) {
    auto f = PosixFile::open_read((dir / c.name).string());
    ASSERT_FALSE(f.ok()) << c.name;
    EXPECT_EQ(f.error(), c.expected) << c.name;
  }
  // The refusal still compares equal to the EINVAL it stands for.
  EXPECT_EQ(PosixFile::open_read((dir / "pipe").string()).error(), std::errc::invalid_argument);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace format
