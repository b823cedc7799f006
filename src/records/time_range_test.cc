/*
 * Pins how a start and end time are read, together or alone, and which error wins, along with the
 * text episode_include builds from its flags.
 */
#include "records/time_range.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "records/episode_include.h"

namespace records {
namespace {

// An empty string counts as not given, but a single space does not: it fails to parse before the
// pair rule is reached.
TEST(TimeRange, BothOrNeitherAndEachParsed) {
  const std::string neither = "both --start and --end must be specified, or neither";
  struct Case {
    std::optional<std::string> start, end;
    std::string result;  // "start|end" or the error
  } cases[] = {
      {std::nullopt, std::nullopt, "|"},
      {"", "", "|"},
      {"2024-01-01", std::nullopt, neither},
      {"", "2024-01-01", neither},
      {"2024-01-01", "2024-01-02T03:04:05Z", "2024-01-01T00:00:00Z|2024-01-02T03:04:05Z"},
      {"x", "y", "failed to parse start time"},
      {"2024-01-01", "y", "failed to parse end time"},
      {" ", std::nullopt, "failed to parse start time"},
  };
  for (const auto& c : cases) {
    auto r = parse_time_range(c.start, c.end);
    const std::string got = r.ok() ? r->first + "|" + r->second : r.error();
    // Only the beginning is compared, because a parse error goes on with a reason after the part
    // named here.
    EXPECT_EQ(got.substr(0, c.result.size()), c.result) << c.start.value_or("-") << " " << c.end.value_or("-");
  }
}

// parse_times accepts a lone start and leaves the other end empty, where parse_time_range would
// refuse it.
TEST(TimeRange, TimesAloneNeedNotPair) {
  auto one = parse_times("2024-01-01", "");
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(one->first, "2024-01-01T00:00:00Z");
  EXPECT_EQ(one->second, "");
  // The start is checked first, so two bad times name the start.
  EXPECT_EQ(parse_times("x", "y").error().rfind("failed to parse start time", 0), 0u);
  EXPECT_EQ(parse_times("", "y").error().rfind("failed to parse end time", 0), 0u);
}

// The flags come in the same order as the names they add, joined by commas without spaces.
TEST(EpisodeInclude, FlaggedPartsInFixedOrder) {
  EXPECT_EQ(episode_include(false, false, false), "");
  EXPECT_EQ(episode_include(false, false, true), "properties");
  EXPECT_EQ(episode_include(true, false, true), "recordings,properties");
  EXPECT_EQ(episode_include(true, true, true), "recordings,creationContext,properties");
}

}  // namespace
}  // namespace records
