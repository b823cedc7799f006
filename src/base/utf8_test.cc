/*
 * Checks the UTF-8 helpers against tables of byte strings, mostly at the edges of the well-formed
 * ranges. Decoding and encoding are compared in both directions, and ill-formed input is measured,
 * refused and replaced. Trimming is tested last, since it relies on both the decoder and the white
 * space set.
 */
#include "base/utf8.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

TEST(Utf8, DecodesEachLengthAtItsBounds) {
  struct Case {
    std::string_view in;
    char32_t cp;
  };
  // The first and last values of each length, plus the neighbours of the surrogate gap. The zero
  // byte needs the sv suffix: as a plain C string it would be an empty view.
  const Case cases[] = {
      {"\x00"sv, 0x00},
      {"\x7F", 0x7F},
      {"\xC2\x80", 0x80},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xED\x9F\xBF", 0xD7FF},
      {"\xEE\x80\x80", 0xE000},
      {"\xEF\xBF\xBF", 0xFFFF},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const auto& c : cases) {
    // A value no case expects, so a decode that leaves cp unwritten shows.
    char32_t cp = 0xDEAD;
    EXPECT_EQ(qv::utf8::decode(c.in, 0, cp), c.in.size()) << ::testing::PrintToString(c.in);
    EXPECT_EQ(cp, c.cp) << ::testing::PrintToString(c.in);
    std::string encoded;
    qv::utf8::append(encoded, c.cp);
    EXPECT_EQ(encoded, c.in);
  }
  char32_t cp = 0;
  // Starts past the first byte: 0xC3 gives 3, 0xA9 gives 0x29, and 3 * 64 + 0x29 is 0xE9.
  EXPECT_EQ(qv::utf8::decode("a\xC3\xA9", 1, cp), 2u);
  EXPECT_EQ(cp, 0xE9u);
}

// Each ill-formed sequence with the length of its maximal subpart: overlong forms, surrogates,
// values above U+10FFFF, stray and missing continuation bytes, bytes that never occur.
TEST(Utf8, RefusesIllFormedAndMeasuresTheMaximalSubpart) {
  struct Case {
    std::string_view in;
    std::size_t subpart;
  };
  // E0 80 80 measures 1 because 80 is below A0, the lowest second byte after E0; E0 A0 measures 2
  // because only the third byte is absent. Literals are split before "A" since a hex escape would
  // take the A as another digit.
  const Case cases[] = {
      {"\x80", 1},
      {"\xBF\x80", 1},
      {"\xC0\xAF", 1},
      {"\xC1\xBF", 1},
      {"\xC2", 1},
      {"\xC2"
       "A",
       1},
      {"\xE0\x80\x80", 1},
      {"\xE0\xA0", 2},
      {"\xE2\x82"
       "A",
       2},
      {"\xED\xA0\x80", 1},
      {"\xF0\x80\x80\x80", 1},
      {"\xF0\x90\x80", 3},
      {"\xF4\x90\x80\x80", 1},
      {"\xF5\x80\x80\x80", 1},
      {"\xFF", 1},
  };
  for (const auto& c : cases) {
    char32_t cp = 0xDEAD;
    EXPECT_EQ(qv::utf8::decode(c.in, 0, cp), 0u) << ::testing::PrintToString(c.in);
    EXPECT_EQ(cp, 0xDEADu) << "left as it was";
    EXPECT_EQ(qv::utf8::ill_formed_length(c.in, 0), c.subpart) << ::testing::PrintToString(c.in);
    EXPECT_FALSE(qv::utf8::valid(c.in)) << ::testing::PrintToString(c.in);
  }
}

TEST(Utf8, Valid) {
  EXPECT_TRUE(qv::utf8::valid(""));
  EXPECT_TRUE(qv::utf8::valid("k\xC3\xA9y \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_TRUE(qv::utf8::valid("a\0b"sv));
  EXPECT_FALSE(qv::utf8::valid("ok\xE2\x82"));  // cut at the end
  EXPECT_FALSE(qv::utf8::valid("\xED\xB0\x80"));
}

TEST(Utf8, LossyReplacesEachMaximalSubpartOnce) {
  // F1 80 80, E1 80 and C2 are each a cut sequence, so seven bytes with the A become three
  // replacements and the A. The surrogate ED A0 80 gives three, as ED cannot be followed by A0 and
  // the other two bytes are strays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\xE2\x82"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF1\x80\x80\xE1\x80\xC2"
       "A",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "A"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(qv::utf8::lossy(in), want) << ::testing::PrintToString(in);
  }
}

TEST(Utf8, WhiteSpaceIsTheUnicodeSet) {
  for (char32_t c :
       {0x09, 0x0A, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(qv::utf8::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Neighbours and look-alikes that are not White_Space: zero width space, word joiner, BOM.
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x200B, 0x2027, 0x2060, 0xFEFF, 0x3001}) {
    EXPECT_FALSE(qv::utf8::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Utf8, TrimsWhiteSpaceButNotIllFormedBytes) {
  // In the third case U+3000 and a space go from the front and U+00A0 from the end, while the
  // space between a and b stays. In the last, a lax decoder would read E0 80 A0 as U+0020 and trim
  // it; here each byte is ill-formed and therefore kept.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\xE3\x80\x80 a b\xC2\xA0", "a b"},
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width space stays
      {" \x80 ", "\x80"},
      {"\xE2\x80 x", "\xE2\x80 x"},          // a cut sequence is not the start of U+2000
      {"x \xE0\x80\xA0", "x \xE0\x80\xA0"},  // nor is an overlong space a space
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(qv::utf8::trim_white_space(in), want) << ::testing::PrintToString(in);
  }
}

}  // namespace
