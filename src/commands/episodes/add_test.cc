// episodes add, get and delete against the fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/episode_replies.h"
#include "support/group_test.h"

namespace episodes {
namespace {

using testing::episode_json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Argv = std::vector<std::string>;

// Runs the add, get and delete commands for episodes against a fake platform and checks the exit
// code, the printed text and the requests sent. A test registers a reply for a method and path
// with h.platform.on(), then calls h.run() with the arguments. A reply registered later for the
// same method and path takes over from the earlier one, which lets one test go through several
// answers. The requests in a result are those of that run alone.
constexpr char kDefinitions[] = "/v1/custom-properties";
// Gives -p a string key and a number key, so the tests can see a value typed by its definition.
const std::string kDefinitionsReply =
    R"([{"key":"weather","valueType":"string","id":"1","label":"W"},{"key":"count","valueType":"number"}])";

// The second episode is created in both variants. With is_new false, the expected "already exists"
// for e9 therefore proves that the command goes by the first episode.
qvtest::Reply created(bool is_new) {
  return qvtest::Reply::json(200, std::string(R"({"episodes":[{"id":"e9","created":)") + (is_new ? "true" : "false") +
                                      R"(},{"id":"e10","created":true}]})");
}

using EpisodeAdd = qvtest::GroupTest;
using EpisodeGet = qvtest::GroupTest;
using EpisodeGetAndDelete = qvtest::GroupTest;

TEST_F(EpisodeAdd, BodiesAndOutcomes) {
  h.platform.on("POST", "/v1/episodes", created(true));
  // The bare start date is sent as midnight UTC, while the end keeps the +01:00 offset it was
  // given with.
  auto recordings = h.run({"episodes", "add", "--recording-id", "r1", "--recording-id", "r2", "--start", "2024-01-01",
                           "--end", "2024-01-02T03:04:05+01:00", "--project-id", "p"});
  EXPECT_EQ(recordings.outcome.exit_code, 0) << recordings.outcome.stderr_text;
  EXPECT_EQ(recordings.outcome.stdout_text, "");
  EXPECT_EQ(recordings.outcome.stderr_text, "Episode created: e9\n");
  ASSERT_EQ(recordings.requests.size(), 1u);
  EXPECT_EQ(recordings.requests[0].target, "/v1/episodes");
  EXPECT_EQ(recordings.requests[0].body,
            R"({"projectId":"p","episodes":[{"recordings":["r1","r2"],"startTime":"2024-01-01T00:00:00Z",)"
            R"("endTime":"2024-01-02T03:04:05+01:00"}]})"
            "\n");

  // With no --project-id in the next run, this default must end up in the body as "dp".
  h.default_project("dp");
  h.platform.on("GET", kDefinitions, qvtest::Reply::json(200, kDefinitionsReply));
  h.platform.on("POST", "/v1/episodes", created(false));
  // The key ends at the first colon, so weather gets "rain:heavy". The number 4.2e1 is sent as 42,
  // and count comes before weather although it was given second.
  auto event = h.run({"episodes", "add", "--event-id", "ev", "-p", "weather:rain:heavy", "-p", "count:4.2e1"});
  EXPECT_EQ(event.outcome.exit_code, 0) << event.outcome.stderr_text;
  EXPECT_EQ(event.outcome.stderr_text, "Episode already exists: e9\n");
  // The definitions are fetched before the POST. The run above had no -p and made one request.
  ASSERT_EQ(event.requests.size(), 2u);
  EXPECT_EQ(event.requests[0].target, "/v1/custom-properties?resourceType=episode");
  EXPECT_EQ(event.requests[1].body,
            R"({"projectId":"dp","episodes":[{"eventId":"ev","properties":{"count":42,"weather":"rain:heavy"}}]})"
            "\n");

  // A 200 with an empty list is still a failure, as there is no episode to report.
  h.platform.on("POST", "/v1/episodes", qvtest::Reply::json(200, R"({"episodes":[]})"));
  auto none = h.run({"episodes", "add", "--recording-id", "r"});
  EXPECT_EQ(none.outcome.exit_code, 1);
  EXPECT_EQ(none.outcome.stderr_text, "Failed to create episode: the API returned no episode\n");
}

// Several cases break two rules at once to pin which is reported: --metadata wins over bad times,
// and a lone --start wins over the absent project. An empty --project-id= is refused even though a
// default is set.
TEST_F(EpisodeAdd, CheckOrderSendsNothingOrOnlyTheDefinitions) {
  h.platform.on("POST", "/v1/episodes", created(true));
  h.platform.on("GET", kDefinitions, qvtest::Reply::json(200, kDefinitionsReply));
  struct Case {
    bool default_project;
    Argv extra;
    // Compared as a prefix, so a case can leave out the parser's detail after "failed to parse
    // start time: ".
    std::string stderr_text;
    std::size_t requests;  // the definitions GET at most: no POST
  } cases[] = {
      {true,
       {"--metadata", "x", "--start", "bad", "--end", "bad"},
       "--metadata is no longer supported; set episode custom properties with --property\n",
       0},
      {false, {"--start", "2024-01-01"}, "both --start and --end must be specified, or neither\n", 0},
      {false, {"--start", "bad", "--end", "2024-01-01"}, "failed to parse start time: ", 0},
      {false, {}, "--project-id is required when creating an episode\n", 0},
      {true, {"--project-id="}, "--project-id is required when creating an episode\n", 0},
      {true, {"-p", "weather"}, "Failed to create episode: invalid key/value pair: weather\n", 1},
      {true, {"-p", "wind:3"}, "Failed to create episode: unknown key: wind\n", 1},
      {true, {"-p", "count:x"}, "Failed to create episode: invalid value for number: x\n", 1},
  };
  for (const auto& c : cases) {
    // Set again in each pass, since the setting would otherwise carry over from the previous case.
    h.default_project(c.default_project ? "dp" : "");
    Argv argv{"episodes", "add", "--recording-id", "r"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    auto run = h.run(argv);
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
    // Argument errors cost no request. The property cases cost one, because a key or value can be
    // judged just against the loaded definitions.
    EXPECT_EQ(run.requests.size(), c.requests) << c.stderr_text;
    for (const auto& r : run.requests) EXPECT_EQ(r.method, "GET");
  }

  // The argument "weather" lacks a value, yet the load failure is what gets reported: the
  // definitions are fetched before the pair is checked.
  h.platform.on("GET", kDefinitions, qvtest::Reply::json(400, R"({"error":"down"})"));
  auto down = h.run({"episodes", "add", "--recording-id", "r", "-p", "weather"});
  EXPECT_EQ(down.outcome.stderr_text, "Failed to create episode: failed to load custom properties: down\n");
  EXPECT_EQ(down.requests.size(), 1u);
}

// A 404 is reported as a missing project when its error text is empty or says so in either letter
// case. A 404 about an episode, or a 400 with the very same words, stays a plain failure that
// quotes the text. The last case shows that a reply without "created" is refused, not taken as
// false.
TEST_F(EpisodeAdd, ProjectNotFoundAgainstFailure) {
  struct Case {
    qvtest::Reply reply;
    std::string stderr_text;
  } cases[] = {
      {qvtest::Reply::json(404, R"({"error":""})"), "Project not found: p\n"},
      {qvtest::Reply::json(404, R"({"error":"NOT FOUND"})"), "Project not found: p\n"},
      {qvtest::Reply::json(404, R"({"error":"Project not found: p"})"), "Project not found: p\n"},
      {qvtest::Reply::json(404, R"({"error":"episode not found"})"), "Failed to create episode: episode not found\n"},
      {qvtest::Reply::json(400, R"({"error":"project not found"})"), "Failed to create episode: project not found\n"},
      {qvtest::Reply::json(200, R"({"episodes":[{"id":"e"}]})"),
       "Failed to create episode: invalid response: missing field `created`"},
  };
  for (const auto& c : cases) {
    h.platform.on("POST", "/v1/episodes", c.reply);
    auto run = h.run({"episodes", "add", "--recording-id", "r", "--project-id", "p"});
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
  }
}

TEST_F(EpisodeGet, PathQueryAndOutput) {
  // The id "a/b c" must stay one path segment, so its slash becomes %2F and its space %20.
  const std::string path = "/v1/episodes/a%2Fb%20c";
  // The extra "unknown" member must not show in the output, which is compared with episode_json()
  // without it.
  h.platform.on("GET", path, qvtest::Reply::json(200, episode_json(R"("unknown":[{}])")));
  struct Case {
    Argv extra;
    // Both includes share one parameter, joined by an encoded comma. Recordings come first even
    // though the last case gives --include-properties first.
    std::string query;
  } cases[] = {
      {{}, ""},
      {{"--include-properties"}, "?include=properties"},
      {{"--version", "3", "--include-recordings"}, "?version=3&include=recordings"},
      {{"--include-properties", "--include-recordings=1"}, "?include=recordings%2Cproperties"},
  };
  for (const auto& c : cases) {
    Argv argv{"episodes", "get", "a/b c", "--format", "json"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    auto run = h.run(argv);
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(run.requests[0].target, path + c.query);
    EXPECT_EQ(run.requests[0].body, "");
    EXPECT_EQ(run.outcome.stdout_text, episode_json() + "\n");
  }
  auto csv = h.run({"episodes", "get", "a/b c", "--format", "csv"});
  EXPECT_THAT(csv.outcome.stdout_text, StartsWith("ID,Project ID,"));
  EXPECT_THAT(csv.outcome.stdout_text, HasSubstr("\ne1,p,2024-01-01T00:00:00Z,"));
}

TEST_F(EpisodeGetAndDelete, RefusedPathsAndNotFound) {
  // A URL's "." and ".." segments can be resolved away, and an empty id would leave just the
  // collection's path, so these must be refused before a request goes out.
  for (const std::string id : {"..", ".", ""}) {
    auto get = h.run({"episodes", "get", id});
    EXPECT_EQ(get.outcome.stderr_text, "Failed to get episode: IDs, keys and names must not be empty, '.' or '..'\n");
    auto del = h.run({"episodes", "delete", id});
    EXPECT_EQ(del.outcome.stderr_text,
              "Failed to delete episode: IDs, keys and names must not be empty, '.' or '..'\n");
    EXPECT_TRUE(get.requests.empty() && del.requests.empty());
  }

  // "Episode Not Found here" matches whatever its case and trailing words, but "one or more
  // episodes were not found" does not, so it is quoted as a failure. A 204 fails for both
  // commands. A 200 with {} fails just the get, which needs an id in the body; the delete succeeds
  // on the status.
  struct Case {
    qvtest::Reply reply;
    std::string get;
    std::string del;
  } cases[] = {
      {qvtest::Reply::json(404, R"({"error":""})"), "Episode not found: e 1\n", "Episode not found: e 1\n"},
      {qvtest::Reply::json(404, R"({"error":"Episode Not Found here"})"), "Episode not found: e 1\n",
       "Episode not found: e 1\n"},
      {qvtest::Reply::json(404, R"({"error":"gone"})"), "Failed to get episode: gone\n",
       "Failed to delete episode: gone\n"},
      {qvtest::Reply::json(404, R"({"error":"one or more episodes were not found"})"),
       "Failed to get episode: one or more episodes were not found\n",
       "Failed to delete episode: one or more episodes were not found\n"},
      {qvtest::Reply::empty(204), "Failed to get episode: unexpected status 204\n",
       "Failed to delete episode: unexpected status 204\n"},
      {qvtest::Reply::json(200, "{}"), "Failed to get episode: invalid response: missing field `id`",
       "Episode deleted: e 1\n"},
  };
  for (const auto& c : cases) {
    // Both methods get the same reply, so a row shows how the two commands differ on it.
    h.platform.on("GET", "/v1/episodes/e%201", c.reply);
    h.platform.on("DELETE", "/v1/episodes/e%201", c.reply);
    auto get = h.run({"episodes", "get", "e 1"});
    EXPECT_EQ(get.outcome.exit_code, 1);
    EXPECT_EQ(get.outcome.stdout_text, "");
    // Matched as a prefix, as an invalid response may add detail after the field name; the
    // delete's text is compared whole.
    EXPECT_THAT(get.outcome.stderr_text, StartsWith(c.get));
    auto del = h.run({"episodes", "delete", "e 1"});
    EXPECT_EQ(del.outcome.stdout_text, "");
    EXPECT_EQ(del.outcome.stderr_text, c.del);
    // rfind with position 0 tests for a prefix, so exit code 0 is expected just for the row that
    // reports a deletion.
    EXPECT_EQ(del.outcome.exit_code, c.del.rfind("Episode deleted", 0) == 0 ? 0 : 1);
    ASSERT_EQ(del.requests.size(), 1u);
    EXPECT_EQ(del.requests[0].method, "DELETE");
  }
}

}  // namespace
}  // namespace episodes
