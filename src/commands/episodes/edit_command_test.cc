// episodes edit and episodes edit-bulk against the fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/group_test.h"

namespace episodes {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Argv = std::vector<std::string>;

// Runs both edit commands from the command line to the request body and the printed lines. The
// single-edit fixture starts with a successful PATCH reply and two property definitions, and tests
// that need another reply register it over the first. The bulk fixture writes its input file anew
// for each run and has no reply until a test sets one. In both, local faults are told from
// platform faults by the requests recorded: none for the former.
const std::string kConflictHint =
    "No edits were applied. Get the conflicting episodes again and review their changes, then "
    "update appliesToVersion in the file before retrying.\n";

class EpisodeEditTest : public qvtest::GroupTest {
 protected:
  // Version 7 in this reply is the number the confirmation line must show. The definitions make a
  // a number and t a list of enum values, which decides how the text after -p is converted.
  EpisodeEditTest() {
    h.platform.on("PATCH", "/v1/episodes/e1",
                  qvtest::Reply::json(200, R"({"id":"e1","version":7,"latestVersion":7,"projectId":"p",)"
                                           R"("startTime":"s","endTime":"t","createdAt":"c"})"));
    h.platform.on(
        "GET", "/v1/custom-properties",
        qvtest::Reply::json(
            200, R"([{"key":"a","valueType":"number"},{"key":"t","valueType":"multi-enum","enumValues":["x","y"]}])"));
  }
  qvtest::CommandRun edit(Argv extra) {
    Argv argv{"episodes", "edit", "e1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return h.run(argv);
  }
};

// Rows carry later faults along with the expected one, so each also pins the order of the checks.
// Row two clashes on a property and on a recording, and the property is named. Row four names r1,
// the first added, though r2 comes first among the removals. In row five R and r don't clash, as
// case counts, and the start time is parsed before the end time. A version condition alone is no
// update.
TEST_F(EpisodeEditTest, LocalChecksInOrderSendNothing) {
  struct Case {
    Argv extra;
    std::string stderr_text;
  } cases[] = {
      {{"--applies-to-version", "3"}, "Nothing to update\n"},
      {{"-p", "a:1", "--remove-property", "a", "--add-recording-id", "r", "--remove-recording-id", "r"},
       "cannot set and remove property a in the same edit\n"},
      {{"-p", "x", "--start", "bad"}, "invalid key/value pair: x\n"},
      {{"--add-recording-id", "r1", "--add-recording-id", "r2", "--remove-recording-id", "r2", "--remove-recording-id",
        "r1", "--start", "bad"},
       "cannot add and remove recording r1 in the same edit\n"},
      {{"--add-recording-id", "R", "--remove-recording-id", "r", "--start", "bad", "--end", "bad"},
       "failed to parse start time: "},
      {{"--end", "bad"}, "failed to parse end time: "},
  };
  for (const auto& c : cases) {
    auto run = edit(c.extra);
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
    EXPECT_TRUE(run.requests.empty()) << c.stderr_text;
  }
}

// Setting a property costs a second request, because the definitions are read first to type the
// value; removing one just writes null and needs none. In the last row 1.50 becomes the number
// 1.5, and t given as y, x, y becomes ["y","x"]: first occurrences in order, repeats dropped. A
// bare date becomes midnight UTC.
TEST_F(EpisodeEditTest, PatchBodies) {
  struct Case {
    Argv extra;
    std::string body;
    std::size_t requests;
  } cases[] = {
      {{"--start", "2024-01-01"}, R"({"startTime":"2024-01-01T00:00:00Z"})", 1},
      {{"--remove-recording-id", "r"}, R"({"recordings":{"remove":["r"]}})", 1},
      {{"--remove-property", "k"}, R"({"properties":{"k":null}})", 1},
      {{"-p", "t:y", "--end", "2024-01-02T00:00:00Z", "--remove-property", "b", "-p", "a:1.50", "--applies-to-version",
        "3", "--add-recording-id", "r", "-p", "t:x", "-p", "t:y"},
       R"({"appliesToVersion":3,"endTime":"2024-01-02T00:00:00Z","recordings":{"add":["r"]},)"
       R"("properties":{"a":1.5,"b":null,"t":["y","x"]}})",
       2},
  };
  for (const auto& c : cases) {
    auto run = edit(c.extra);
    EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
    // The confirmation goes to stderr, which leaves stdout empty.
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_EQ(run.outcome.stderr_text, "Episode updated: e1 (version 7)\n");
    ASSERT_EQ(run.requests.size(), c.requests);
    // The PATCH comes last; with two requests, the one before it reads the definitions.
    EXPECT_EQ(run.requests.back().method, "PATCH");
    EXPECT_EQ(run.requests.back().target, "/v1/episodes/e1");
    EXPECT_EQ(run.requests.back().body, c.body + "\n");
  }
  // That "one" isn't a number can be known only once the definitions say a is numeric, so the GET
  // is sent and the PATCH is not.
  auto bad = edit({"-p", "a:one"});
  EXPECT_EQ(bad.outcome.stderr_text, "Failed to edit episode: invalid value for number: one\n");
  ASSERT_EQ(bad.requests.size(), 1u);
  EXPECT_EQ(bad.requests[0].method, "GET");
}

// The message decides more than the status here: a 400 with the "one or more" wording also becomes
// "Episode not found", while a 404 saying "episode not found" is passed on unchanged. The same 409
// body is used with and without a version condition, and the hint to get the episode belongs to
// the first. In the last row a 200 lacking version counts as a failure.
TEST_F(EpisodeEditTest, NotFoundRuleAndConflictHint) {
  const std::string conflict = R"({"error":"version conflict","conflicts":[{"id":"e1","currentVersion":4}]})";
  struct Case {
    qvtest::Reply reply;
    bool applies_to_version;
    std::string stderr_text;
  } cases[] = {
      {qvtest::Reply::json(404, R"({"error":""})"), false, "Episode not found: e1\n"},
      {qvtest::Reply::json(404, R"({"error":"Not Found"})"), false, "Episode not found: e1\n"},
      {qvtest::Reply::json(404, R"({"error":"One or more episodes were not found"})"), false,
       "Episode not found: e1\n"},
      {qvtest::Reply::json(400, R"({"error":"one or more episodes were not found"})"), true, "Episode not found: e1\n"},
      {qvtest::Reply::json(404, R"({"error":"episode not found"})"), false,
       "Failed to edit episode: episode not found\n"},
      {qvtest::Reply::json(409, conflict), true,
       "Failed to edit episode: version conflict; e1: current version 4\n"
       "Run quorvane episodes get e1 to see its latest version.\n"},
      {qvtest::Reply::json(409, conflict), false, "Failed to edit episode: version conflict; e1: current version 4\n"},
      {qvtest::Reply::json(200, R"({"id":"e1"})"), false,
       "Failed to edit episode: invalid response: missing field `version`"},
  };
  for (const auto& c : cases) {
    h.platform.on("PATCH", "/v1/episodes/e1", c.reply);
    // A start time is enough to make the edit valid and needs no property definitions, so the
    // single request counted below is the PATCH itself.
    Argv extra{"--start", "2024-01-01"};
    if (c.applies_to_version) extra.insert(extra.end(), {"--applies-to-version", "3"});
    auto run = edit(extra);
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
    EXPECT_EQ(run.requests.size(), 1u);
  }
}

class EpisodeBulkEditTest : public qvtest::GroupTest {
 protected:
  // Writes content to a fixed name in the test's home and runs the command on it, with extra
  // options after the path.
  qvtest::CommandRun bulk(const std::string& content, Argv extra = {}) {
    h.home.write("edits.json", content);
    Argv argv{"episodes", "edit-bulk", h.home.file("edits.json")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return h.run(argv);
  }
};

// Here the faults pass through argument parsing and file reading as well, and the refusal must end
// the command before the client sends anything.
TEST_F(EpisodeBulkEditTest, FileFaultsSendNothing) {
  struct Case {
    std::string content;
    std::string stderr_text;
  } cases[] = {
      {"{\"episodes\": [", "Invalid edit JSON: "},
      {R"({"episodes":{}})", "The file must contain an episodes array\n"},
      {R"({"episodes":[]})", "The file contains 0 edits; it must contain 1-2000\n"},
      {R"({"episodes":[{"id":"x"},{"id":" "}]})", "Edit 2 needs a nonempty episode id\n"},
      {R"({"episodes":[{"id":"x"},{"id":"y"},{"id":"x"}]})", "Edits 1 and 3 have the same episode ID: x\n"},
  };
  for (const auto& c : cases) {
    auto run = bulk(c.content);
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
    EXPECT_TRUE(run.requests.empty()) << c.stderr_text;
  }
  // This name is never written, so the read fails and its message carries the full path.
  const std::string missing = h.home.file("missing.json");
  auto run = h.run({"episodes", "edit-bulk", missing});
  EXPECT_EQ(run.outcome.stderr_text, "Failed to read " + missing + ": No such file or directory (os error 2)\n");
  EXPECT_TRUE(run.requests.empty());
}

// File names are bytes: one that is not UTF-8 is read like any other.
TEST_F(EpisodeBulkEditTest, AFileNameNeedNotBeUtf8) {
  h.platform.on("PATCH", "/v1/episodes", qvtest::Reply::json(200, R"({"episodes":[{"id":"a","version":2}]})"));
  h.home.write("edits-\xff.json", R"({"episodes":[{"id":"a"}]})");
  auto run = h.run({"episodes", "edit-bulk", h.home.file("edits-\xff.json"), "--format", "json"});
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  EXPECT_EQ(run.outcome.stdout_text, R"({"data":[{"id":"a","version":2}]})"
                                     "\n");
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0].body, R"({"episodes":[{"id":"a"}]})"
                                  "\n");
}

// One file gives three runs, in JSON, CSV and the default table. The body check shows that the
// file is re-encoded, with sorted keys and no layout, yet keeps the extra note key, the null that
// removes a property and the order b, a.
TEST_F(EpisodeBulkEditTest, SendsTheDocumentOnceAndRendersResults) {
  h.platform.on("PATCH", "/v1/episodes",
                qvtest::Reply::json(200, R"({"episodes":[{"id":"b","version":3},{"id":"a","version":12}]})"));
  const std::string file =
      "{\n  \"note\": \"kept\",\n  \"episodes\": [\n    {\"startTime\": \"2024-01-01T00:00:00Z\",\n"
      "     \"id\": \"b\", \"appliesToVersion\": 2},\n    {\"properties\": {\"z\": 1, \"k\": null},"
      " \"id\": \"a\"}\n  ]\n}\n";
  auto json = bulk(file, {"--format", "json"});
  EXPECT_EQ(json.outcome.exit_code, 0) << json.outcome.stderr_text;
  EXPECT_EQ(json.outcome.stdout_text, R"({"data":[{"id":"b","version":3},{"id":"a","version":12}]})"
                                      "\n");
  EXPECT_EQ(json.outcome.stderr_text, "");
  ASSERT_EQ(json.requests.size(), 1u);
  EXPECT_EQ(json.requests[0].target, "/v1/episodes");
  EXPECT_EQ(json.requests[0].body, R"({"episodes":[{"appliesToVersion":2,"id":"b","startTime":"2024-01-01T00:00:00Z"},)"
                                   R"({"id":"a","properties":{"k":null,"z":1}}],"note":"kept"})"
                                   "\n");
  EXPECT_EQ(bulk(file, {"--format", "csv"}).outcome.stdout_text, "ID,Version\nb,3\na,12\n");
  auto table = bulk(file);
  EXPECT_THAT(table.outcome.stdout_text, HasSubstr("Version"));
  EXPECT_THAT(table.outcome.stdout_text, HasSubstr("12"));
}

// A 409 lists its conflicts after the message and then adds the hint, an empty 404 message is
// filled in as "not found", and a 200 without the episodes field is reported as an invalid
// response.
TEST_F(EpisodeBulkEditTest, FailureLines) {
  struct Case {
    qvtest::Reply reply;
    std::string stderr_text;
  } cases[] = {
      {qvtest::Reply::json(409, R"({"error":"version conflict","conflicts":[{"id":"a","currentVersion":4},)"
                                R"({"id":"b","currentVersion":9}]})"),
       "Failed to edit episodes: version conflict; a: current version 4; b: current version 9\n" + kConflictHint},
      {qvtest::Reply::json(404, R"({"error":""})"), "Failed to edit episodes: not found\n"},
      {qvtest::Reply::json(200, R"({})"), "Failed to edit episodes: invalid response: missing field `episodes`"},
  };
  for (const auto& c : cases) {
    h.platform.on("PATCH", "/v1/episodes", c.reply);
    auto run = bulk(R"({"episodes":[{"id":"a"}]})");
    EXPECT_EQ(run.outcome.exit_code, 1);
    EXPECT_EQ(run.outcome.stdout_text, "");
    EXPECT_THAT(run.outcome.stderr_text, StartsWith(c.stderr_text));
    // A count of one also shows that a failed PATCH isn't repeated.
    EXPECT_EQ(run.requests.size(), 1u);
  }
}

}  // namespace
}  // namespace episodes
