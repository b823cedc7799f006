/*
 * Exercises `lake-files list` from the inside out: the span check called directly, then option
 * parsing without a run, then whole runs against a platform with canned replies. The whole runs
 * share the fixture's `h`, and each test registers its reply for /v1/lake-files before it runs a
 * command. Request cases compare the exact path and query, refusal cases the exact message, and
 * output cases the printed text. The parser's own refusals are kept apart from those that run
 * makes after parsing, because the two are worded in different places.
 */
#include "commands/lake_files/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace lake_files {
namespace {

using qvtest::Reply;
using LakeFilesTest = qvtest::GroupTest;

// Calls the check on raw text, without the range parse that precedes it in a real run.
TEST(LakeFileRange, ComparedAsInstants) {
  struct Case {
    const char* start;
    const char* end;
    bool too_long;
  };
  // The .5 to .4 row falls 0.1 s short of a day and needs the nanosecond borrow. Midnight at
  // +02:00 is 22:00Z the day before, hence 26 hours; at -02:00 it is 02:00Z, hence 22. In the last
  // two rows an empty or unreadable time counts as not too long.
  const Case cases[] = {
      {"2024-05-01T00:00:00Z", "2024-05-02T00:00:00Z", false},           // 86400 s
      {"2024-05-01T00:00:00Z", "2024-05-02T00:00:01Z", true},            // 86401 s
      {"2024-05-01T00:00:00Z", "2024-05-02T00:00:00.000000001Z", true},  // and 1 ns
      {"2024-05-01T00:00:00.5Z", "2024-05-02T00:00:00.4Z", false},
      {"2024-05-02T01:00:00Z", "2024-05-02T00:00:00Z", false},       // negative
      {"2024-05-01T00:00:00+02:00", "2024-05-02T00:00:00Z", true},   // 26 hours
      {"2024-05-01T00:00:00-02:00", "2024-05-02T00:00:00Z", false},  // 22 hours
      {"9999-12-30T12:00:00Z", "9999-12-31T12:00:00Z", false},       // far years stay exact
      {"0001-01-01T00:00:00Z", "9999-12-31T00:00:00Z", true},
      {"2024-05-01", "", false},
      {"nope", "2024-05-02", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exceeds_max_range(c.start, c.end), c.too_long) << c.start << " " << c.end;
  }
}

// A missing selector is reported with all four choices, a missing site by its own name, and a
// single space counts as empty.
TEST(LakeFileArgs, SelectorAndSiteAreRequired) {
  qvtest::expect_refused<LakeFileListArgs>(
      {
          {{"--site-id", "s"},
           "the following required arguments were not provided: --device-id <DEVICE_ID> | "
           "--device-name <DEVICE_NAME> | --recording-id <RECORDING_ID> | --recording-key "
           "<RECORDING_KEY> (selector)"},
          {{"--recording-id", "r"}, "--site-id is required"},
          {{"--site-id", " ", "--recording-id", "r"}, "cannot be empty"},
      },
      {"lake-files", "list"});
  // Two selectors together are accepted, as the rule asks for at least one, and "-d" after
  // --device-name is taken as a value and not as an option.
  auto ok = qvtest::parse_as<LakeFileListArgs>(
      {"lake-files", "list", "--site-id", "s", "--device-name", "-d", "--recording-key", "k"});
  // Has to stop the test on failure, because the next line reads through `ok`.
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->query.device_name, "-d");
}

// Query keys follow the field order of LakeFileListQuery, whatever order the options were typed
// in. A bare date goes out as midnight UTC, a negative span is still sent, and empty times beside
// a recording key are left out.
TEST_F(LakeFilesTest, QueriesAndLocalChecks) {
  h.platform.on("GET", "/v1/lake-files", Reply::json(200, "[]"));
  // The default project is never sent.
  expect_sent(
      {"lake-files", "list", "--site-id", "s"},
      {
          {{"--recording-id", "R"}, "P", "/v1/lake-files?recordingId=R&siteId=s"},
          {{"--device-id", "D", "--session-key", "K"}, "P", "/v1/lake-files?deviceId=D&sessionKey=K&siteId=s"},
          {{"--device-id", "D", "--start", "2024-05-01", "--end", "2024-05-02T00:00:00Z", "--topic", "/t"},
           "P",
           "/v1/lake-files?deviceId=D&end=2024-05-02T00%3A00%3A00Z&siteId=s&start=2024-05-01T00%3A00%3A00Z&topic=%2Ft"},
          {{"--device-id", "D", "--start", "2024-05-02T01:00:00Z", "--end", "2024-05-02T00:00:00Z"},
           "P",
           "/v1/lake-files?deviceId=D&end=2024-05-02T00%3A00%3A00Z&siteId=s&start=2024-05-02T01%3A00%3A00Z"},
          {{"--recording-key", "k", "--start", "", "--end", ""}, "P", "/v1/lake-files?recordingKey=k&siteId=s"},
      });
  // Half a pair is refused whether the other time is absent or empty. An unreadable start gets the
  // parse message, because the range is parsed before its length is judged.
  expect_refused_locally(
      {"lake-files", "list", "--site-id", "s"},
      {
          {{"--device-id", "D"},
           "--start and --end are required when listing by device without a recording or session\n"},
          {{"--device-id", "D", "--start", "2024-05-01"}, "both --start and --end must be specified, or neither\n"},
          {{"--device-id", "D", "--start", "", "--end", "2024-05-01"},
           "both --start and --end must be specified, or neither\n"},
          {{"--device-id", "D", "--start", "2024-05-01T00:00:00Z", "--end", "2024-05-02T00:00:01Z"},
           "--start and --end must be at most 24 hours apart\n"},
          {{"--device-id", "D", "--start", "2024-05-01T00:00:00+02:00", "--end", "2024-05-02T00:00:00Z"},
           "--start and --end must be at most 24 hours apart\n"},
          {{"--device-id", "D", "--start", "x", "--end", "2024-05-01"}, "failed to parse start time: "},
      });
}

TEST_F(LakeFilesTest, Outputs) {
  // The second file comes in array form, path first and topics second, and must print like the
  // first.
  h.platform.on("GET", "/v1/lake-files", Reply::json(200, R"([{"path":"a.mcap","topics":["/x","/y"]},["b.mcap",[]]])"));
  auto json = h.run({"lake-files", "list", "--site-id", "s", "--recording-id", "r", "--format", "json"});
  EXPECT_EQ(json.outcome.stdout_text,
            R"({"data":[{"path":"a.mcap","topics":["/x","/y"]},{"path":"b.mcap","topics":[]}]})"
            "\n");
  auto csv = h.run({"lake-files", "list", "--site-id", "s", "--recording-id", "r", "--format", "csv"});
  // The joined topics hold a comma, so CSV quotes that cell; the file without topics ends in an
  // empty one.
  EXPECT_EQ(csv.outcome.stdout_text, "Path,Topics\na.mcap,\"/x, /y\"\nb.mcap,\n");
  EXPECT_EQ(csv.outcome.stderr_text, "");

  // Both fields are required, and null topics are an error, not an empty list. One bad element
  // fails the whole command.
  expect_bad_replies("/v1/lake-files", {"lake-files", "list", "--site-id", "s", "--recording-id", "r"},
                     "Failed to list lake files",
                     {
                         {R"([{"path":"a"}])", "missing field `topics`"},
                         {R"([{"path":"a","topics":null}])", "invalid type: null, expected a sequence"},
                         {R"([["a"]])", "invalid length 1, expected struct LakeFile with 2 elements"},
                         {R"([{"path":"a","topics":[],"path":"b"}])", "duplicate field `path`"},
                     });
  // No project scope line: the command has no project.
  auto debug = h.run({"--debug", "lake-files", "list", "--site-id", "s", "--recording-id", "r"});
  EXPECT_EQ(debug.streamed_err.find("Project scope"), std::string::npos);
}

}  // namespace
}  // namespace lake_files
