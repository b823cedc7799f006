/*
 * Checks the coverage list command from the text of a tolerance to the printed output. The fixture
 * tests register a canned reply where one is needed, run a command line and compare the URL, the
 * output streams or the exit code.
 */
#include "commands/coverage/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace coverage {
namespace {

using qvtest::Reply;
using CoverageTest = qvtest::GroupTest;

// Values often written with an exponent, such as 1e-7 and 1e21, must come out with all their
// zeros. The digits are the fewest that read back as the same double: 1e23 is stored as
// 99999999999999991611392 but still prints as 1 and 23 zeros.
TEST(Tolerance, ShortestDigitsLaidOutPositionally) {
  const std::pair<double, const char*> cases[] = {
      {2, "2"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {0, "0"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},
      {1e3, "1000"},
      {123.456, "123.456"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(tolerance_text(value), text) << value;
  // The smallest positive double, and so the longest run of leading zeros: 323 of them after the
  // point, then a 5.
  EXPECT_EQ(tolerance_text(5e-324), "0." + std::string(323, '0') + "5");
}

TEST_F(CoverageTest, Queries) {
  h.platform.on("GET", "/v1/data/coverage", Reply::json(200, "[]"));
  // Parameters follow the query's field order, not the order of the flags. A plain date becomes
  // midnight UTC with its colons escaped as %3A, -0 is sent as 0, and
  // --include-edge-recordings=false sends nothing, just like leaving the flag out.
  expect_sent({"coverage", "list"},
              {
                  {{}, "", "/v1/data/coverage"},
                  {{}, "P", "/v1/data/coverage?projectId=P"},
                  {{"--device-id", "D", "--start", "2024-05-01", "--end", "2024-05-02"},
                   "",
                   "/v1/data/coverage?deviceId=D&end=2024-05-02T00%3A00%3A00Z&start=2024-05-01T00%3A00%3A00Z"},
                  {{"--tolerance", "2.5"}, "", "/v1/data/coverage?tolerance=2.5"},
                  {{"--tolerance", "2"}, "", "/v1/data/coverage?tolerance=2"},
                  {{"--tolerance", "-0"}, "", "/v1/data/coverage?tolerance=0"},
                  {{"--tolerance", "1e23"}, "", "/v1/data/coverage?tolerance=100000000000000000000000"},
                  {{"--include-edge-recordings"}, "", "/v1/data/coverage?includeEdgeRecordings=true"},
                  {{"--include-edge-recordings=false"}, "", "/v1/data/coverage"},
                  {{"--session-key", "K", "--recording-key", "-r", "--recording-id", "R", "--session-id", "S",
                    "--device-name", "N"},
                   "P",
                   "/v1/data/coverage?deviceName=N&projectId=P&recordingId=R&recordingKey=-r&sessionId=S&sessionKey=K"},
              });
}

TEST_F(CoverageTest, Refusals) {
  // NaN compares false with everything, so a bare "less than zero" test would let it through; it
  // and infinity have to be refused as well as negatives.
  for (const char* bad : {"-1", "inf", "nan", "x"}) {
    auto run = h.run({"coverage", "list", "--tolerance", bad});
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_NE(run.outcome.stderr_text.find("must be a non-negative number of seconds"), std::string::npos);
    EXPECT_TRUE(run.requests.empty());
  }
  h.default_project("P");
  // The explicit empty --project-id= wins over the default project P, which leaves the session key
  // without a project.
  auto key = h.run({"coverage", "list", "--session-key", "K", "--project-id="});
  EXPECT_EQ(key.outcome.stderr_text, "--project-id is required when using --session-key\n");
  EXPECT_TRUE(key.requests.empty());
}

TEST_F(CoverageTest, Outputs) {
  // The first range is complete, the second has a null device, and the third has a null device ID
  // and an empty pending update. The IDs d0 and d9 differ so that the table shows which one it
  // prints.
  h.platform.on("GET", "/v1/data/coverage",
                Reply::json(200, R"([{"deviceId":"d0","device":{"name":"N","id":"d9","pendingCoverageUpdate":)"
                                 R"({"nextInvalidationRequestedAt":"T"}},"start":"s","end":"e","status":"ok",)"
                                 R"("importStatus":"done"},)"
                                 R"({"device":null,"start":"s2","end":"e2","status":"gap","importStatus":null},)"
                                 R"({"deviceId":null,"device":{"name":"M","id":"m","pendingCoverageUpdate":{}},)"
                                 R"("start":"s3","end":"e3","status":"ok"}])"));
  auto json = h.run({"coverage", "list", "--format", "json"});
  // Null or absent strings are written as "", except importStatus, whose key disappears. No
  // pending update is written as null, but an empty one becomes an object with an empty time.
  EXPECT_EQ(json.outcome.stdout_text,
            R"({"data":[{"deviceId":"d0","device":{"name":"N","id":"d9","pendingCoverageUpdate":)"
            R"({"nextInvalidationRequestedAt":"T"}},"start":"s","end":"e","status":"ok","importStatus":"done"},)"
            R"({"deviceId":"","device":{"name":"","id":"","pendingCoverageUpdate":null},"start":"s2","end":"e2",)"
            R"("status":"gap"},{"deviceId":"","device":{"name":"M","id":"m","pendingCoverageUpdate":)"
            R"({"nextInvalidationRequestedAt":""}},"start":"s3","end":"e3","status":"ok"}]})"
            "\n");
  auto csv = h.run({"coverage", "list", "--format", "csv"});
  EXPECT_EQ(csv.outcome.stdout_text,
            "Device ID,Device Name,Start,End,Status,Coverage Update Requested At,Import Status\n"
            "d0,N,s,e,ok,T,done\n,,s2,e2,gap,,\n,M,s3,e3,ok,,\n");
  EXPECT_EQ(csv.outcome.stderr_text, "");

  // Required fields refuse null as well as absence. The last reply gives the record as an array,
  // which is read by position, so three elements in place of six are refused by length.
  expect_bad_replies(
      "/v1/data/coverage", {"coverage", "list"}, "Failed to list coverage",
      {
          {R"([{"start":"s","end":"e"}])", "missing field `status`"},
          {R"([{"start":"s","end":"e","status":null}])", "invalid type: null, expected a string"},
          {R"([{"device":{"id":"i"},"start":"s","end":"e","status":"x"}])", "missing field `name`"},
          {R"([{"device":{"name":"n","id":"i","pendingCoverageUpdate":"soon"},"start":"s","end":"e","status":"x"}])",
           "expected struct PendingCoverageUpdate"},
          {R"([["d",null,"s"]])", "invalid length 3, expected struct Coverage with 6 elements"},
      });
}

}  // namespace
}  // namespace coverage
