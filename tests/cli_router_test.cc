// API commands load the per-command context before anything else runs.
#include <gtest/gtest.h>

#include "support/binary_driver.h"

namespace {

// Runs the binary with the test's own home directory, so a config file written there is the one
// under test; env adds variables for a single case.
qvtest::RunResult run(const qvtest::TempDir& home, std::vector<std::string> args,
                      std::map<std::string, std::string> env = {}) {
  qvtest::RunOptions o;
  o.args = std::move(args);
  o.home = home.path();
  o.env = std::move(env);
  return qvtest::run_quorvane(o);
}

TEST(CliRouter, ContextErrorsStopTheCommandBeforeItsHandler) {
  qvtest::TempDir home;
  home.write(".quorvanerc", "base_url: [unclosed\n");
  const auto bad_file = run(home, {"auth", "info"});
  EXPECT_EQ(bad_file.exit_code, 1);
  EXPECT_EQ(bad_file.out, "");
  // rfind with position 0 can match only at the start, so 0 means the message begins with this
  // prefix; the parser's own detail after it stays unchecked.
  EXPECT_EQ(bad_file.err.rfind("failed to parse config " + home.file(".quorvanerc") + ": ", 0), 0u) << bad_file.err;
  EXPECT_EQ(home.read(".quorvanerc"), "base_url: [unclosed\n");

  qvtest::TempDir clean;
  // This home has no config file, leaving the variable as the only bad input.
  const auto bad_url = run(clean, {"--debug", "auth", "info"}, {{"QUORVANE_BASE_URL", "ftp://x"}});
  EXPECT_EQ(bad_url.exit_code, 1);
  EXPECT_EQ(bad_url.out, "");
  ASSERT_FALSE(bad_url.err.empty());
  EXPECT_NE(bad_url.err.find("(change or unset QUORVANE_BASE_URL)\n"), std::string::npos) << bad_url.err;
  EXPECT_EQ(bad_url.err.find("[DEBUG]"), std::string::npos);
}

TEST(CliRouter, LocalCommandsNeverLoadTheContext) {
  qvtest::TempDir home;
  home.write(".quorvanerc", "base_url: [unclosed\n");
  // Both bad inputs from the test above at once: loading the context would exit 1.
  const auto version = run(home, {"version"}, {{"QUORVANE_BASE_URL", "ftp://x"}});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "v2.2.0\n");
  EXPECT_EQ(version.err, "");
}

}  // namespace
