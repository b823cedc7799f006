#include "base/debug_quote.h"

#include <gtest/gtest.h>

namespace qv::utf8 {
namespace {

TEST(DebugQuoted, EscapesWhatWouldNotShowAsItself) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain é 😀", "\"plain é 😀\""},
      {"q\"b\\t\tr\rn\n0", "\"q\\\"b\\\\t\\tr\\rn\\n0\""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},
      {"e\xCC\x81", "\"e\\u{301}\""},          // a combining mark would join the quote
      {"\x7F\xC2\x85", "\"\\u{7f}\\u{85}\""},  // C0 and C1 controls
      {"a\xC2\xA0"
       "b\xE3\x80\x80",
       "\"a\\u{a0}b\\u{3000}\""},                              // spaces other than U+0020
      {"\xE2\x80\xAE\xE2\x80\xA8", "\"\\u{202e}\\u{2028}\""},  // bidi override, line separator
      {"\xEE\x80\x80\xEF\xBF\xBF", "\"\\u{e000}\\u{ffff}\""},  // private use, non-character
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(debug_quoted(text, IllFormed::hex_bytes), want) << want;
    EXPECT_EQ(debug_quoted(text, IllFormed::replacement), want) << want;
  }
  EXPECT_EQ(debug_quoted("a\xFF\xE2\x82", IllFormed::hex_bytes), "\"a\\x{ff}\\x{e2}\\x{82}\"");
  EXPECT_EQ(debug_quoted("a\xFF\xE2\x82", IllFormed::replacement), "\"a\\u{fffd}\\u{fffd}\\u{fffd}\"");
}

}  // namespace
}  // namespace qv::utf8
