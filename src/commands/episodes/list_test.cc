// episodes list and episodes versions list against the fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/episode_replies.h"
#include "support/group_test.h"

namespace episodes {
namespace {

using ::testing::EndsWith;
using testing::episode_json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the episode list and the version list from the command line and checks the request target,
// the printed output and the failure lines. The fixture answers the episodes path with a whole
// reply or with items wrapped in an episodes array, and runs the command with extra options.
// Version list tests use the plain group fixture, since their path holds an episode ID. As replies
// stay registered, a test sets a new one before the run that should see it.
class EpisodeListTest : public qvtest::GroupTest {
 protected:
  void answer(qvtest::Reply reply) { h.platform.on("GET", "/v1/episodes", std::move(reply)); }
  void answer_episodes(const std::string& items) {
    answer(qvtest::Reply::json(200, R"({"episodes":[)" + items + "]}"));
  }
  qvtest::CommandRun list(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{"episodes", "list"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return h.run(argv);
  }
  // Returns a marker text unless exactly one request was sent, so a wrong count shows up as a
  // readable mismatch instead of an index past the end.
  std::string target_of(std::vector<std::string> extra) {
    auto run = list(std::move(extra));
    EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
    return run.requests.size() == 1 ? run.requests[0].target : "(no single request)";
  }
};

// Keys are sent in alphabetical order, whatever the order of the options. Blanks become +, and
// commas and colons are percent-encoded. Without options the limit is 50.
TEST_F(EpisodeListTest, QueryKeysOrderEncodingAndProject) {
  answer_episodes("");
  EXPECT_EQ(target_of({}), "/v1/episodes?limit=50");
  h.default_project("dp");
  EXPECT_EQ(target_of({}), "/v1/episodes?limit=50&projectId=dp");
  // An explicitly empty project ID switches the default project off instead of falling back to it.
  EXPECT_EQ(target_of({"--project-id="}), "/v1/episodes?limit=50");
  // A blank cursor and two empty time bounds count as not given, but an empty properties query is
  // still sent.
  EXPECT_EQ(target_of({"--cursor", " ", "--properties-query", "", "--start", "", "--end", ""}),
            "/v1/episodes?limit=50&projectId=dp&propertiesQuery=");
  EXPECT_EQ(target_of({"--start",
                       "2024-01-01",
                       "--sort-order",
                       "desc",
                       "--has-missing-recordings=false",
                       "--include-properties",
                       "--properties-query",
                       "weather:rain note:\"night run\"",
                       "--recording-id",
                       "r",
                       "--exact-recording-ids",
                       "a,b",
                       "--sort-by",
                       "startTime",
                       "--include-creation-context",
                       "--limit",
                       "7",
                       "--project-id",
                       "p 1",
                       "--include-recordings",
                       "--cursor",
                       "c",
                       "--end",
                       "2024-01-02T03:04:05Z"}),
            "/v1/episodes?cursor=c&end=2024-01-02T03%3A04%3A05Z&exactRecordingIds=a%2Cb"
            "&hasMissingRecordings=false&include=recordings%2CcreationContext%2Cproperties&limit=7"
            "&projectId=p+1&propertiesQuery=weather%3Arain+note%3A%22night+run%22&recordingId=r"
            "&sortBy=startTime&sortOrder=desc&start=2024-01-01T00%3A00%3A00Z");
  // The include list has its own fixed order, recordings before properties, though the options
  // came the other way round.
  EXPECT_EQ(target_of({"--include-properties", "--include-recordings"}),
            "/v1/episodes?include=recordings%2Cproperties&limit=50&projectId=dp");
}

// The debug line names the project and where it came from. Getting one episode by ID involves no
// project, so no such line may appear.
TEST_F(EpisodeListTest, ProjectScopeDebugLine) {
  answer_episodes("");
  h.platform.on("GET", "/v1/episodes/e", qvtest::Reply::json(200, episode_json()));
  auto scoped = h.run({"--debug", "episodes", "list", "--project-id", "p"});
  EXPECT_THAT(scoped.streamed_err, StartsWith("[DEBUG] Project scope: p (source: --project-id)\n"));
  auto get = h.run({"--debug", "episodes", "get", "e"});
  EXPECT_THAT(get.streamed_err, Not(HasSubstr("Project scope")));
}

TEST_F(EpisodeListTest, LocalChecksSendNothing) {
  answer_episodes("");
  // Builds r0 to r49 as one comma-separated argument, the largest list accepted. The & after r49
  // in the target shows that it is the last ID sent; the first row below adds r50 and is refused.
  std::vector<std::string> fifty{"--exact-recording-ids", "r0"};
  for (int i = 1; i < 50; ++i) fifty.back() += ",r" + std::to_string(i);
  auto ok = list(fifty);
  EXPECT_EQ(ok.outcome.exit_code, 0);
  ASSERT_EQ(ok.requests.size(), 1u);
  EXPECT_THAT(ok.requests[0].target, HasSubstr("r48%2Cr49&"));

  struct Case {
    std::vector<std::string> extra;
    std::string stderr_text;
  } cases[] = {
      {{fifty[0], fifty[1] + ",r50"}, "--exact-recording-ids accepts at most 50 IDs\n"},
      {{"--start", "2024-01-01"}, "both --start and --end must be specified, or neither\n"},
      {{"--start", "", "--end", "2024-01-01"}, "both --start and --end must be specified, or neither\n"},
      {{"--start", "x", "--end", "y"}, "failed to parse start time: "},
  };
  // An empty start beside a real end counts as half a range and is refused, and with two bad times
  // the start is the one reported.
  for (const auto& c : cases) {
    auto run = list(c.extra);
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_TRUE(run.requests.empty()) << c.stderr_text;
  }
}

// The next cursor arrives in a reply header, not in the body. JSON output carries it as
// nextCursor, null on the last page, and the hint for the reader goes to stderr so that stdout
// stays pure JSON.
TEST_F(EpisodeListTest, CursorHintAndJsonEnvelope) {
  answer_episodes("");
  auto last = list({"--format", "json"});
  EXPECT_EQ(last.outcome.stdout_text, "{\"data\":[],\"nextCursor\":null}\n");
  EXPECT_EQ(last.outcome.stderr_text, "");

  answer(
      qvtest::Reply::json(200, R"({"episodes":[)" + episode_json() + "]}").header("qv-pagination-next-cursor", "abc"));
  auto more = list({"--format", "json"});
  EXPECT_EQ(more.outcome.exit_code, 0);
  EXPECT_EQ(more.outcome.stdout_text, R"({"data":[)" + episode_json() +
                                          R"(],"nextCursor":"abc"})"
                                          "\n");
  EXPECT_EQ(more.outcome.stderr_text, "More results exist; rerun with --cursor abc to fetch the next page.\n");
}

// Recording IDs share one cell, quoted in CSV because of the comma. Properties are printed as JSON
// with keys sorted by byte value at both levels, so C comes before a, and CSV doubles the quotes
// inside. Null fields give empty cells, and the creation context has no column. The table shows
// the same JSON without doubled quotes.
TEST_F(EpisodeListTest, ColumnsInTableAndCsv) {
  answer_episodes(
      episode_json(R"("properties":{"b":1,"a":{"y":2,"x":1},"C":"c"},"recordings":[{"id":"r1"},{"id":"r2"}],)"
                   R"("hasMissingRecordings":true,"creationContext":{"q":1})") +
      "," + episode_json(R"("properties":null,"recordings":null,"hasMissingRecordings":null,"creationContext":null)"));
  auto csv = list({"--format", "csv"});
  EXPECT_EQ(csv.outcome.stdout_text,
            "ID,Project ID,Start Time,End Time,Recordings,Created At,Version,Latest Version,"
            "Custom Properties,Missing Recordings\n"
            "e1,p,2024-01-01T00:00:00Z,2024-01-02T00:00:00Z,\"r1,r2\",2024-01-03T00:00:00Z,2,3,"
            "\"{\"\"C\"\":\"\"c\"\",\"\"a\"\":{\"\"x\"\":1,\"\"y\"\":2},\"\"b\"\":1}\",true\n"
            "e1,p,2024-01-01T00:00:00Z,2024-01-02T00:00:00Z,,2024-01-03T00:00:00Z,2,3,,\n");
  auto table = list({});
  EXPECT_EQ(table.outcome.exit_code, 0);
  EXPECT_THAT(table.outcome.stdout_text, HasSubstr("Missing Recordings"));
  EXPECT_THAT(table.outcome.stdout_text, HasSubstr(R"({"C":"c","a":{"x":1,"y":2},"b":1})"));
  EXPECT_THAT(table.outcome.stdout_text, HasSubstr("r1,r2"));
}

// One bad episode fails the page even after a good one, as in the row with 2147483648, one past
// the largest i32. Keys must match exactly, so "Id" and "id " don't supply id. The three-element
// array is reported as length 5, not 3: the two slots after it may be absent, and the project ID
// in the sixth is the first that can't be.
TEST_F(EpisodeListTest, ABadReplyFailsWholeWithNothingPrinted) {
  const std::string required(testing::kEpisodeFields);
  struct Case {
    std::string episodes;
    std::string message;
  } cases[] = {
      {episode_json(R"("id":"e0")"), "duplicate field `id`"},
      {R"({"id":"e","version":1,"latestVersion":1,"projectId":"p","startTime":"s","endTime":"t"})",
       "missing field `createdAt`"},
      {R"({"version":1,"latestVersion":1,"projectId":"p","startTime":"s","endTime":"t"})", "missing field `id`"},
      {R"({"Id":"e","id ":"e","version":1,"latestVersion":1,"projectId":"p","startTime":"s","endTime":"t","createdAt":"c"})",
       "missing field `id`"},
      {episode_json() + R"(,{"id":"e","version":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"e","version":3.0})", "invalid type: floating point `3.0`, expected i32"},
      {R"({"id":"e","version":"3"})", "invalid type: string \"3\", expected i32"},
      {R"(["e",1,1])", "invalid length 5, expected struct Episode with 11 elements"},
      {R"(["e",1,1,null,null,"p","s","t",null,null])", "invalid length 10, expected struct Episode with 11 elements"},
      {episode_json(R"("recordings":[null])"), "invalid type: null, expected struct EpisodeRecording"},
  };
  for (const auto& c : cases) {
    answer_episodes(c.episodes);
    auto run = list({"--format", "json"});
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_THAT(run.outcome.stderr_text, StartsWith("Failed to list episodes: invalid response: " + c.message))
        << c.episodes;
  }
  // With its 11 elements in order, an episode given as an array is accepted, and its nulls become
  // empty cells.
  auto positional = R"(["e",1,1,null,null,"p","s","t",null,null,"c"])";
  answer_episodes(positional);
  EXPECT_THAT(list({"--format", "csv"}).outcome.stdout_text, EndsWith("\ne,p,s,t,,c,1,1,,\n"));
}

// A 404 gets no line about a missing episode here; the platform's message follows the usual
// prefix.
TEST_F(EpisodeListTest, NotFoundIsAPlainFailure) {
  answer(qvtest::Reply::json(404, R"({"error":"Project not found"})"));
  auto run = list({});
  EXPECT_EQ(run.outcome.exit_code, 1);
  EXPECT_EQ(run.outcome.stderr_text, "Failed to list episodes: Project not found\n");
  answer(qvtest::Reply::json(201, R"({"episodes":[]})"));
  EXPECT_EQ(list({}).outcome.exit_code, 0);  // any 2xx is a page
}

using EpisodeVersionList = qvtest::GroupTest;

// The slash in the ID a/b must be sent as %2F to stay within one path segment. This query puts
// limit before cursor, unlike the sorted keys of the episode list. A 201 counts as success, and
// the changed fields are joined with a comma.
TEST_F(EpisodeVersionList, PathQueryStatusAndFailures) {
  const std::string path = "/v1/episodes/a%2Fb/versions";
  h.platform.on("GET", path,
                qvtest::Reply::json(
                    201, R"({"versions":[{"version":2,"createdAt":"c","changedFields":["startTime","properties"]}]})")
                    .header("qv-pagination-next-cursor", "n2"));
  auto run = h.run({"episodes", "versions", "list", "a/b", "--cursor", "c1", "--limit", "10"});
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0].target, path + "?limit=10&cursor=c1");
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  EXPECT_THAT(run.outcome.stdout_text, HasSubstr("startTime,properties"));
  EXPECT_EQ(run.outcome.stderr_text, "More results exist; rerun with --cursor n2 to fetch the next page.\n");

  h.platform.on("GET", path, qvtest::Reply::json(200, R"({"versions":[]})"));
  // An empty cursor is left out of the query, and the limit falls back to 50.
  auto json = h.run({"episodes", "versions", "list", "a/b", "--cursor", "", "--format", "json"});
  EXPECT_EQ(json.requests.at(0).target, path + "?limit=50");
  EXPECT_EQ(json.outcome.stdout_text, "{\"data\":[],\"nextCursor\":null}\n");
  EXPECT_EQ(json.outcome.stderr_text, "");

  // An empty 404 message yields the same line as one that names the episode, while other wording
  // such as "gone" is kept behind the prefix. In the 500 row the body is a valid page, yet the
  // status decides.
  struct Case {
    qvtest::Reply reply;
    std::string stderr_text;
  } cases[] = {
      {qvtest::Reply::json(404, R"({"error":"Episode not found: a/b"})"), "Episode not found: a/b\n"},
      {qvtest::Reply::json(404, R"({"error":""})"), "Episode not found: a/b\n"},
      {qvtest::Reply::json(404, R"({"error":"gone"})"), "Failed to list episode versions: gone\n"},
      {qvtest::Reply::json(500, R"({"versions":[]})"), "Failed to list episode versions: unexpected status 500\n"},
      {qvtest::Reply::json(200, R"({"page":[]})"),
       "Failed to list episode versions: invalid response: missing field `versions`"},
  };
  for (const auto& c : cases) {
    h.platform.on("GET", path, c.reply);
    auto failed = h.run({"episodes", "versions", "list", "a/b"});
    EXPECT_EQ(failed.outcome.exit_code, 1);
    EXPECT_EQ(failed.outcome.stdout_text, "");
    EXPECT_THAT(failed.outcome.stderr_text, StartsWith(c.stderr_text));
  }
}

}  // namespace
}  // namespace episodes
