/*
 * Follows the topic listing command from its arguments to its output. The first test parses
 * command lines into TopicListArgs without any request; the others run the command through the
 * shared fixture, whose platform answers with canned replies. Most checks are tables in which a
 * row holds the words that follow "topics list" and the text expected for them. The expected
 * addresses spell out parameter names, order and defaults, so a change to TopicListQuery shows up
 * here first.
 */
#include "commands/topics/commands.h"

#include <gtest/gtest.h>

#include "support/group_test.h"

namespace topics {
namespace {

using qvtest::Reply;
using TopicsTest = qvtest::GroupTest;

// The parser passes offset -5 through unchanged, but holds the episode version to 1 through
// 2147483647, the positive range of a signed 32-bit integer. The refused values 0 and 2147483648
// lie just outside its two ends.
TEST(TopicArgs, ParsedArgumentsAndRefusals) {
  auto args = qvtest::parse_as<TopicListArgs>(
      {"topics", "list", "--episode-id", "E", "--episode-version", "3", "--offset", "-5", "--include-schemas=false"});
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(args->query.episode_version, 3);
  EXPECT_EQ(args->query.offset, -5);
  EXPECT_FALSE(args->query.include_schemas);

  // The last row shows why the parse above writes --include-schemas=false: the flag takes a value
  // only when it is joined by "=", and a separate "false" is left over as an unexpected argument.
  qvtest::expect_refused<TopicListArgs>(
      {
          {{"--episode-id", "E", "--device-id", "D"}, "excludes"},
          {{"--session-key", "K", "--episode-id", "E"}, "excludes"},
          {{"--episode-version", "3"}, "--episode-version requires --episode-id"},
          {{"--episode-id", "E", "--episode-version", "0"}, "0 is not in 1..=2147483647"},
          {{"--episode-id", "E", "--episode-version", "2147483648"}, "2147483648 is not in 1..=2147483647"},
          {{"--episode-id", "E", "--episode-version", "-1"}, "--episode-version"},
          {{"--include-schemas", "false"}, "The following argument was not expected: false"},
      },
      {"topics", "list"});
}

TEST_F(TopicsTest, Queries) {
  h.platform.on("GET", "/v1/data/topics", Reply::json(200, "[]"));
  // Parameters appear in alphabetical order and fields at their default are dropped, except limit,
  // which is sent as 50 when not given. Offset 0 disappears while 20 and -5 are sent, and
  // include_schemas appears only when true. In the rows whose second value is P, projectId=P is
  // sent without a --project-id argument; both look up by a key. A bare date becomes midnight UTC,
  // with its colons sent as %3A, and an empty --end is left out.
  expect_sent(
      {"topics", "list"},
      {
          {{"--episode-id", "E"}, "", "/v1/data/topics?episodeId=E&limit=50"},
          {{"--episode-id", "E", "--episode-version", "3"},
           "",
           "/v1/data/topics?episodeId=E&episodeVersion=3&limit=50"},
          {{"--device-id", "D", "--session-key", "K"},
           "P",
           "/v1/data/topics?deviceId=D&limit=50&projectId=P&sessionKey=K"},
          {{"--device-name", "-x", "--offset", "0"}, "", "/v1/data/topics?deviceName=-x&limit=50"},
          {{"--recording-id", "R", "--offset", "20"}, "", "/v1/data/topics?limit=50&offset=20&recordingId=R"},
          {{"--recording-id", "R", "--offset", "-5"}, "", "/v1/data/topics?limit=50&offset=-5&recordingId=R"},
          {{"--session-id", "S", "--include-schemas"}, "", "/v1/data/topics?includeSchemas=true&limit=50&sessionId=S"},
          {{"--session-id", "S", "--include-schemas=false"}, "", "/v1/data/topics?limit=50&sessionId=S"},
          {{"--recording-id", "R", "--start", "2024-05-01", "--end", ""},
           "",
           "/v1/data/topics?limit=50&recordingId=R&start=2024-05-01T00%3A00%3A00Z"},
          {{"--recording-key", "k", "--sort-by", "topic", "--sort-order", "desc", "--end", "2024-05-02", "--limit",
            "7"},
           "P",
           "/v1/data/"
           "topics?end=2024-05-02T00%3A00%3A00Z&limit=7&projectId=P&recordingKey=k&sortBy=topic&sortOrder=desc"},
      });
}

// A missing selector is reported before anything else: in the second row a project and a start
// time are given, yet the message is about the selector.
TEST_F(TopicsTest, RefusalsInOrderBeforeAnyRequest) {
  expect_refused_locally(
      {"topics", "list"},
      {
          {{},
           "provide one of --episode-id, --device-id, --device-name, --recording-id, --recording-key, --session-id, "
           "or --session-key\n"},
          {{"--project-id", "P", "--start", "2024-01-01"},
           "provide one of --episode-id, --device-id, --device-name, "
           "--recording-id, --recording-key, --session-id, or --session-key\n"},
          {{"--device-id", "D", "--session-key", "K"}, "--project-id is required when using --session-key\n"},
          {{"--device-id", "D", "--start", "nope", "--session-key", "K", "--project-id", "P"},
           "failed to parse start time: "},
          {{"--device-id", "D", "--end", "2024-03-01T25:00"}, "failed to parse end time: hour was not in range\n"},
      });
  // With a default project of P the session key alone would be enough, but the explicit empty
  // --project-id= bypasses that default, so the command refuses again.
  h.default_project("P");
  auto bypassed = h.run({"topics", "list", "--device-id", "D", "--session-key", "K", "--project-id="});
  EXPECT_EQ(bypassed.outcome.stderr_text, "--project-id is required when using --session-key\n");
}

TEST_F(TopicsTest, OutputsAndPaging) {
  // The two rows arrive in different shapes: an object, and an array whose values follow the order
  // of Topic::json_fields. The unknown "x" is dropped on reading, and the first row's absent
  // schema is left out of the JSON output but prints as an empty last CSV cell.
  h.platform.on("GET", "/v1/data/topics",
                Reply::json(200, R"([{"encoding":"cdr","schemaEncoding":"ros2msg","schemaName":"S","topic":"/a",)"
                                 R"("version":"1","x":1},["json","{}","jsonschema","T","/b","2"]])"));
  // The limit equals the number of rows returned, which is what brings up the paging hint; the CSV
  // run below has the same two rows under the default limit of 50 and stays quiet.
  auto json = h.run({"topics", "list", "--device-id", "D", "--format", "json", "--limit", "2"});
  EXPECT_EQ(
      json.outcome.stdout_text,
      R"({"data":[{"encoding":"cdr","schemaEncoding":"ros2msg","schemaName":"S","topic":"/a","version":"1"},)"
      R"({"encoding":"json","schema":"{}","schemaEncoding":"jsonschema","schemaName":"T","topic":"/b","version":"2"}]})"
      "\n");
  EXPECT_EQ(json.outcome.stderr_text,
            "Showing the first 2 results. More may exist; use --offset to page through them.\n");
  auto csv = h.run({"topics", "list", "--device-id", "D", "--format", "csv"});
  EXPECT_EQ(
      csv.outcome.stdout_text,
      "Topic,Schema Name,Schema Encoding,Encoding,Version,Schema\n/a,S,ros2msg,cdr,1,\n/b,T,jsonschema,json,2,{}\n");
  EXPECT_EQ(csv.outcome.stderr_text, "");

  // For the short arrays, the length in the message equals the zero-based position of the first
  // required field without a value: 2 is schemaEncoding and 4 is topic.
  expect_bad_replies(
      "/v1/data/topics", {"topics", "list", "--device-id", "D"}, "Failed to list topics",
      {
          {R"([{"encoding":"cdr","schema":null,"schemaEncoding":"e","schemaName":"S","topic":"/a","version":"1"}])",
           "invalid type: null, expected a string"},
          {R"([{"encoding":"cdr","schemaEncoding":"e","schemaName":"S","topic":"/a","version":1}])",
           "invalid type: integer `1`, expected a string"},
          {R"([{"encoding":"cdr","topic":"/a"}])", "missing field `schemaEncoding`"},
          // A missing schema value reads as empty; the topic at position 4 is required.
          {R"([["cdr"]])", "invalid length 2, expected struct Topic with 6 elements"},
          {R"([["cdr","s","e","n"]])", "invalid length 4, expected struct Topic with 6 elements"},
      });
}

}  // namespace
}  // namespace topics
