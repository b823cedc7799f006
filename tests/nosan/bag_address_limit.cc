// Damaged length fields under an address-space limit: reading must end at the end of the file
// instead of reserving what the field claims. Runs without AddressSanitizer, which needs terabytes of
// address space of its own.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "format/bag_reader.h"
#include "format/bag_record.h"
#include "support/format/bag_testing.h"

namespace format {
namespace {

using testing::Bytes;

constexpr rlim_t kLimit = 512ull << 20;

std::string f(std::string_view name, std::string_view value) {
  return le_u32(static_cast<std::uint32_t>(name.size() + 1 + value.size())) + std::string(name) + "=" +
         std::string(value);
}

std::string bag_start() {
  std::string h =
      f("op", "\x03") + f("index_pos", le_u64(0)) + f("conn_count", le_u32(0)) + f("chunk_count", le_u32(0));
  return std::string(kBagMagic) + le_u32(static_cast<std::uint32_t>(h.size())) + h +
         le_u32(static_cast<std::uint32_t>(4096 - h.size())) + std::string(4096 - h.size(), ' ');
}

testing::ReadResult read(const std::string& s) {
  Bytes b(s.begin(), s.end());
  return testing::read_bytes(b, true);
}

TEST(BagAddressLimit, LimitIsInForce) {
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &lim), 0);
  ASSERT_EQ(lim.rlim_cur, kLimit);
  // The limit is real: what a length field could claim cannot be had.
  EXPECT_THROW((void)std::vector<std::uint8_t>(std::size_t{0xFFFFFFFF}), std::bad_alloc);
}

TEST(BagAddressLimit, HugeLengthsEndAtTheEndOfTheFile) {
  const std::string huge = le_u32(0xFFFFFFFF);
  // Header length in the bag header record: an error, the file being cut there.
  auto in_header = read(std::string(kBagMagic) + huge + std::string(3000, 'x'));
  EXPECT_TRUE(in_header.eof_error) << in_header.error;
  // A later record's header length or data length: a quiet stop.
  EXPECT_EQ(read(bag_start() + huge + std::string(3000, 'x')).verdict, std::optional<bool>(false));
  std::string chunk_header = f("op", "\x05") + f("compression", "none") + f("size", le_u32(10));
  EXPECT_EQ(read(bag_start() + le_u32(static_cast<std::uint32_t>(chunk_header.size())) + chunk_header + huge +
                 std::string(3000, 'x'))
                .verdict,
            std::optional<bool>(false));
  // Inside a chunk, a message claiming 4 GiB of data.
  std::string msg_header = f("op", "\x02") + f("conn", le_u32(0)) + f("time", le_u64(0));
  std::string inner = le_u32(static_cast<std::uint32_t>(msg_header.size())) + msg_header + huge + "abc";
  std::string chunk_rec = le_u32(static_cast<std::uint32_t>(chunk_header.size())) + chunk_header +
                          le_u32(static_cast<std::uint32_t>(inner.size())) + inner;
  EXPECT_EQ(read(bag_start() + chunk_rec).verdict, std::optional<bool>(false));
  // An LZ4 chunk claiming 4 GiB once decompressed.
  std::string lz4_header = f("op", "\x05") + f("compression", "lz4") + f("size", huge);
  std::string lz4_rec = le_u32(static_cast<std::uint32_t>(lz4_header.size())) + lz4_header + le_u32(5) + "12345";
  EXPECT_EQ(read(bag_start() + lz4_rec).verdict, std::optional<bool>(false));
}

}  // namespace
}  // namespace format

int main(int argc, char** argv) {
  rlimit lim{format::kLimit, format::kLimit};
  if (setrlimit(RLIMIT_AS, &lim) != 0) return 2;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
