// Option builders of the kit: the integer positional and --sort-by.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include "cli/args.h"
#include "cli/kit.h"
#include "cli/values.h"

namespace cli {
namespace {

// Each value is parsed by a fresh app, so no state of an earlier parse carries over. The accepted
// list includes both ends of the 64-bit range, and "-1" must be taken as a number, not as an
// option.
TEST(IntegerPositional, ParsesSigned64BitNumbersAndRefusesTheRest) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  for (const auto& [raw, want] : std::vector<std::pair<std::string, std::int64_t>>{
           {"42", 42}, {"-1", -1}, {"0", 0}, {"-9223372036854775808", kMin}, {"9223372036854775807", kMax}}) {
    CLI::App app;
    // 7 is none of the expected values, so a parse that stored nothing would show.
    std::int64_t into = 7;
    add_i64_positional(app, "VERSION", into, "");
    EXPECT_NO_THROW(app.parse(std::vector<std::string>{raw})) << raw;
    EXPECT_EQ(into, want) << raw;
  }
  // The first value is one above the maximum; the others are no number, a fraction, empty text and
  // a leading space, which is not trimmed away.
  for (const std::string raw : {"9223372036854775808", "x", "1.5", "", " 1"}) {
    CLI::App app;
    std::int64_t into = 7;
    add_i64_positional(app, "VERSION", into, "");
    // The expected text comes from the parser itself, so the test ties the option's error to that
    // reason without fixing its wording.
    const auto reason = parse_i64_in(raw, kMin, kMax);
    ASSERT_FALSE(reason.ok()) << raw;
    try {
      app.parse(std::vector<std::string>{raw});
      ADD_FAILURE() << raw << " was accepted";
    } catch (const CLI::ParseError& e) {
      EXPECT_NE(std::string(e.what()).find(reason.error().message), std::string::npos) << e.what();
    }
    // A refused value must leave the target as it was.
    EXPECT_EQ(into, 7) << raw;
  }
  CLI::App app;
  std::int64_t into = 0;
  add_i64_positional(app, "VERSION", into, "");
  EXPECT_THROW(app.parse(std::vector<std::string>{}), CLI::RequiredError);
}

TEST(SortBy, ANonBlankTextWithTheFieldsInItsHelp) {
  for (const std::string raw : {"name", " name "}) {
    CLI::App app;
    DeclaredState state;
    Declare d(app, state);
    std::string into;
    d.sort_by(into, "Field to sort things by: name");
    // CLI11 takes a vector of arguments in reverse order, so this reads as `--sort-by name`.
    EXPECT_NO_THROW(app.parse(std::vector<std::string>{raw, "--sort-by"})) << raw;
    EXPECT_EQ(into, parse_non_blank(raw).value());
    EXPECT_NE(app.help().find("--sort-by SORT_BY"), std::string::npos) << app.help();
    EXPECT_NE(app.help().find("Field to sort things by: name"), std::string::npos);
  }
  CLI::App app;
  DeclaredState state;
  Declare d(app, state);
  std::optional<std::string> into;
  d.sort_by(into, "Field");
  // One blank is refused at parse time, and the optional stays unset rather than holding empty
  // text.
  EXPECT_THROW(app.parse(std::vector<std::string>{" ", "--sort-by"}), CLI::ParseError);
  EXPECT_FALSE(into.has_value());
}

}  // namespace
}  // namespace cli
