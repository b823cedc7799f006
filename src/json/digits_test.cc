/*
 * Checks the shortest digits of doubles against std::to_chars, and their plain layout against
 * texts written by hand. The first test compares digits, exponent and sign separately over edge
 * values and random ones; the second lays each value out with and without the suffix for whole
 * values.
 */
#include "json/digits.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <random>

namespace json {
namespace {

// The digits and exponent of std::to_chars's shortest scientific form, the reference.
std::pair<std::string, int> reference(double f) {
  // The sign is dropped here and compared by the caller. 123.456 gives "1.23456e+02", so the
  // digits are "123456" and the exponent 2; std::stoi accepts the leading plus.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(f), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string digits;
  std::size_t e = sci.find('e');
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  return {digits, std::stoi(std::string(sci.substr(e + 1)))};
}

TEST(ShortestDigits, AgreeWithToCharsOnRandomAndEdgeValues) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                0.1,
                                1e23,
                                5e-324,
                                2.2250738585072014e-308,
                                std::numeric_limits<double>::max(),
                                9007199254740993.0,
                                123456.789,
                                1e21,
                                1e-7};
  std::mt19937_64 rng(7);
  while (values.size() < 100000) {
    // Random bit patterns reach the whole exponent range; infinities and NaNs are dropped, as
    // shortest_digits takes finite values only.
    std::uint64_t bits = rng();
    double f;
    std::memcpy(&f, &bits, sizeof f);
    if (std::isfinite(f)) values.push_back(f);
    // Short decimals too, whose neighbours tie-break the shortest candidates.
    values.push_back(static_cast<double>(rng() % 100000) / 1000.0);
    values.push_back(static_cast<double>(static_cast<float>(f == f ? (rng() % 1000) / 10.0 : 0)));
  }
  for (double f : values) {
    const ShortestDigits got = shortest_digits(f);
    const auto [digits, exp10] = reference(f);
    ASSERT_EQ(got.digits(), digits) << f;
    ASSERT_EQ(got.exp10, exp10) << f;
    // The sign bit is compared because -0.0 == 0.0 would hide a lost sign.
    ASSERT_EQ(got.negative, std::signbit(f)) << f;
  }
}

TEST(ShortestDigits, PositionalLayout) {
  struct Case {
    double f;
    const char* bare;
    const char* suffixed;
  } cases[] = {
      {1.0, "1", "1.0"},
      {-0.0, "-0", "-0.0"},
      {0.5, "0.5", "0.5"},
      {1e21, "1000000000000000000000", "1000000000000000000000.0"},
      {-1.25e-7, "-0.000000125", "-0.000000125"},
      {123.456, "123.456", "123.456"},
  };
  for (const auto& c : cases) {
    std::string bare, suffixed;
    append_positional(bare, shortest_digits(c.f), "");
    append_positional(suffixed, shortest_digits(c.f), ".0");
    EXPECT_EQ(bare, c.bare);
    EXPECT_EQ(suffixed, c.suffixed);
  }
  // exp10 is -324, so 323 zeros follow the point: more than the fixed block of 32, which takes the
  // layout through its longer fill.
  std::string tiny;
  append_positional(tiny, shortest_digits(5e-324), "");
  EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
}

}  // namespace
}  // namespace json
