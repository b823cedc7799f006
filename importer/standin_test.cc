// The stand-in's string bytes: every byte of a range, NUL included, within the buffer, never half
// of a surrogate pair.
#include <gtest/gtest.h>

#include <string>

#include "standin/core_foundation.h"

namespace {

TEST(StandInStrings, GetBytesGivesTheRangeWithItsNulBytes) {
  // "a", NUL, "é" (2 bytes), "😀" (4 bytes, a surrogate pair): 5 UTF-16 units, 8 bytes.
  const std::string text("a\0\xC3\xA9\xF0\x9F\x98\x80", 8);
  CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                          static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(CFStringGetLength(s), 5);
  const struct {
    CFRange range;
    CFIndex buffer;     // bytes of room; -1: no buffer, only counted
    CFIndex converted;  // characters (UTF-16 units)
    std::string bytes;
  } cases[] = {
      {{0, 5}, -1, 5, text},
      {{0, 5}, 8, 5, text},
      {{0, 2}, 8, 2, std::string("a\0", 2)},
      {{1, 2}, 8, 2, std::string("\0\xC3\xA9", 3)},
      {{0, 5}, 7, 3, text.substr(0, 4)},  // the pair does not fit
      {{0, 4}, 8, 3, text.substr(0, 4)},  // the range ends inside the pair
      {{4, 1}, 8, 0, ""},                 // the range starts inside it
      {{5, 0}, 8, 0, ""},
  };
  for (const auto& c : cases) {
    std::string out(8, 'x');
    CFIndex used = -1;
    UInt8* buffer = c.buffer < 0 ? nullptr : reinterpret_cast<UInt8*>(out.data());
    EXPECT_EQ(CFStringGetBytes(s, c.range, kCFStringEncodingUTF8, 0, false, buffer, c.buffer < 0 ? 0 : c.buffer, &used),
              c.converted)
        << c.range.location << "+" << c.range.length;
    ASSERT_EQ(used, static_cast<CFIndex>(c.bytes.size()));
    if (buffer) {
      EXPECT_EQ(out.substr(0, static_cast<size_t>(used)), c.bytes);
    }
  }
  EXPECT_EQ(CFStringGetBytes(s, {0, 5}, 0x0600 /* another encoding */, 0, false, nullptr, 0, nullptr), 0);
  CFRelease(s);
}

}  // namespace
