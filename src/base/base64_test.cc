/*
 * Checks the Base64 encoder against known strings, by decoding its output again, and by comparing
 * its processor-specific paths with the plain one. The first two tests go through append and judge
 * the output itself. The last shows only that the paths agree, which alone would not prove the
 * output right.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Starts from a non-empty string, so that each expectation also shows append keeping what was
// there.
std::string encoded(std::string_view s) {
  std::string out = ">";
  qv::base64::append(out, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  return out;
}

TEST(Base64, StandardAlphabetWithPadding) {
  // The test vectors of the Base64 standard, and bytes that reach both ends of the alphabet.
  EXPECT_EQ(encoded(""), ">");
  EXPECT_EQ(encoded("f"), ">Zg==");
  EXPECT_EQ(encoded("fo"), ">Zm8=");
  EXPECT_EQ(encoded("foo"), ">Zm9v");
  EXPECT_EQ(encoded("foob"), ">Zm9vYg==");
  EXPECT_EQ(encoded("fooba"), ">Zm9vYmE=");
  EXPECT_EQ(encoded("foobar"), ">Zm9vYmFy");
  // The 24 bits split into 62, 63, 62, 63, the last two places of the alphabet.
  EXPECT_EQ(encoded("\xfb\xff\xbf"), ">+/+/");
  EXPECT_EQ(encoded(std::string_view("\0\0\0\0", 4)), ">AAAAAA==");
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  std::string out;
  qv::base64::append(out, all);
  ASSERT_EQ(out.size(), qv::base64::encoded_size(256));
  auto value = [](char c) -> int {
    std::string_view alphabet = qv::base64::detail::kAlphabet;
    // A character outside the alphabet gives npos, which becomes -1 as an int and fails the check
    // below.
    return static_cast<int>(alphabet.find(c));
  };
  std::vector<std::uint8_t> back;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    std::uint32_t v = 0;
    int pads = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      if (out[i + k] == '=') {
        ++pads;
        // A pad shifts in six zero bits, so the group's first byte starts at bit 16 whatever the
        // padding; one pad leaves two bytes to take, two pads leave one.
        v <<= 6;
        continue;
      }
      ASSERT_GE(value(out[i + k]), 0);
      v = (v << 6) | static_cast<std::uint32_t>(value(out[i + k]));
    }
    for (int k = 0; k < 3 - pads; ++k) back.push_back(static_cast<std::uint8_t>(v >> (16 - 8 * k)));
  }
  EXPECT_EQ(back, all);
}

// The wide paths (on processors that have them) give what the three-byte path gives, for every
// length around their steps and reads, each path alone and all together as encode() takes them.
TEST(Base64, WideAndNarrowPathsAgree) {
  std::mt19937 rng(3);
  std::vector<std::uint8_t> bytes(5000);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  using Wide = std::size_t (*)(char*, const std::uint8_t*, std::size_t);
  struct Path {
    const char* name;
    bool supported;
    Wide encode;
  } paths[] = {
#if defined(__x86_64__)
      {"ssse3", qv::base64::detail::has_ssse3(), qv::base64::detail::encode_ssse3},
      {"avx2", qv::base64::detail::has_avx2(), qv::base64::detail::encode_avx2},
      {"vbmi", qv::base64::detail::has_vbmi(), qv::base64::detail::encode_vbmi},
#endif
      {"all", true, nullptr},
  };
  for (const Path& path : paths) {
    if (!path.supported) continue;
    for (std::size_t n = 0; n < bytes.size(); n += (n < 300 ? 1 : 397)) {
      std::span<const std::uint8_t> in(bytes.data() + n % 2, n);  // odd starts too
      // '?' is no Base64 character, so a place the wide path leaves unwritten shows as a
      // difference.
      std::string wide(qv::base64::encoded_size(in.size()), '?'), narrow = wide;
      if (path.encode == nullptr) {
        char* end = qv::base64::encode(wide.data(), in);
        ASSERT_EQ(end, wide.data() + wide.size()) << n;
      } else {
        // Whole groups, then the rest as the three-byte path does it.
        const std::size_t done = path.encode(wide.data(), in.data(), in.size());
        // The rest can be appended only after whole groups: with 24 bytes done, it starts at
        // character 32.
        ASSERT_EQ(done % 3, 0u) << path.name << " " << n;
        ASSERT_LE(done, in.size()) << path.name << " " << n;
        qv::base64::detail::encode_scalar(wide.data() + done / 3 * 4, in.data() + done, in.size() - done);
      }
      qv::base64::detail::encode_scalar(narrow.data(), in.data(), in.size());
      ASSERT_EQ(wide, narrow) << path.name << " " << n;
    }
  }
}

}  // namespace
