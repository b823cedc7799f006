// The edit-bulk file check, the replies and failure lines of edits, and `episodes edit-bulk`
// against the fake platform.
#include "commands/episodes/edit_bulk.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/episodes/commands.h"
#include "support/group_test.h"

namespace episodes::edit {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Argv = std::vector<std::string>;

// Covers the bulk edit at three levels: checking and re-encoding the file's bytes, the failure
// lines and reply decoding on their own, and the whole command against the fake platform. The
// first two feed literals straight to the functions. The command tests use a fixture helper that
// writes the file, runs the command line and returns the outcome with the requests that were sent.
// A faulty file must show no request, a faulty reply exactly one.
const std::string kConflictHint =
    "No edits were applied. Get the conflicting episodes again and review their changes, then "
    "update appliesToVersion in the file before retrying.\n";

// IDs run from e0 to e(n-1), distinct and nonempty, so the count is the one check that can refuse
// the result. edits(2) gives {"episodes":[{"id":"e0"},{"id":"e1"}]}.
std::string edits(std::size_t n) {
  std::string out = R"({"episodes":[)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ",";
    out += R"({"id":"e)" + std::to_string(i) + R"("})";
  }
  return out + "]}";
}

// Folds success and refusal into one string, so that a table row can state either in the same
// column.
std::string checked(std::string_view bytes) {
  auto r = bulk_edits(bytes);
  return r.ok() ? "ok" : r.error();
}

// Rows follow the order of the checks: readable JSON, a top-level episodes array, 1 to 2000
// entries, then the entries, numbered from 1. An ID of blanks counts as empty, the ideographic
// space U+3000 included, yet IDs are compared as written: "a", "a " and "A" are three different
// ones. For x, {}, x the missing ID of edit 2 is reported, not the clash of 1 and 3.
TEST(BulkEdits, FileChecks) {
  const std::string array = "The file must contain an episodes array";
  struct Case {
    std::string file;
    std::string result;
  } cases[] = {
      {"{", "Invalid edit JSON: "},
      {R"({"episodes":[]} x)", "Invalid edit JSON: "},
      {R"([{"id":"a"}])", array},
      {R"({"edits":[]})", array},
      {R"({"episodes":{"id":"a"}})", array},
      {R"({"episodes":[]})", "The file contains 0 edits; it must contain 1-2000"},
      {edits(2000), "ok"},
      {edits(2001), "The file contains 2001 edits; it must contain 1-2000"},
      {R"({"episodes":[{"id":"a"},{"id":"b"},{"id":3}]})", "Edit 3 needs a nonempty episode id"},
      {R"({"episodes":[{"appliesToVersion":1}]})", "Edit 1 needs a nonempty episode id"},
      {R"({"episodes":[{"id":"a"},{"id":" \t\u3000"}]})", "Edit 2 needs a nonempty episode id"},
      {R"({"episodes":[{"id":"a"},"a"]})", "Edit 2 needs a nonempty episode id"},
      {R"({"episodes":[{"id":"a"},{"id":"a "},{"id":"A"}]})", "ok"},
      {R"({"episodes":[{"id":"x"},{"id":"y"},{"id":"x"}]})", "Edits 1 and 3 have the same episode ID: x"},
      {R"({"episodes":[{"id":"x"},{},{"id":"x"}]})", "Edit 2 needs a nonempty episode id"},
      // A repeated key keeps its last value, which is what the checks read and what is sent.
      {R"({"episodes":[{"id":"x","id":"y"},{"id":"x"}]})", "ok"},
      {R"({"episodes":[{"id":"x"}],"episodes":[]})", "The file contains 0 edits; it must contain 1-2000"},
  };
  for (const auto& c : cases) {
    const std::string got = checked(c.file);
    // Compares as much of the message as the row gives, since the text after "Invalid edit JSON: "
    // comes from the JSON reader and isn't fixed here.
    EXPECT_EQ(got.substr(0, c.result.size()), c.result) << c.file.substr(0, 80);
    if (c.result.back() == ' ') {
      EXPECT_GT(got.size(), c.result.size());  // the reader's own message follows
    }
  }
}

TEST(BulkEdits, DocumentIsWrittenBackCompactAndSorted) {
  auto doc = bulk_edits(
      "{\n  \"z\": {\"b\": 1, \"a\": [2.50, 1e2]},\n  \"episodes\": [\n"
      "    {\"properties\": {\"k\": null}, \"id\": \"e\\u0031\", \"appliesToVersion\": 9007199254740993}\n"
      "  ]\n}\n");
  ASSERT_TRUE(doc.ok()) << doc.error();
  auto body = json::encode(*doc);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, R"({"episodes":[{"appliesToVersion":9007199254740993,"id":"e1","properties":{"k":null}}],)"
                   R"("z":{"a":[2.5,100.0],"b":1}})"
                   "\n");
}

TEST(EditFailures, NotFoundRuleAndConflictHints) {
  using api::ApiError;
  struct Case {
    ApiError error;
    // Passed to edit_failure alone. With a 409 it adds the line on seeing the latest version,
    // where the ID is quoted because of its blank; the 500 row sets it and gets no such line.
    bool version_given;
    std::string single;
    std::string bulk;
  } cases[] = {
      {ApiError::not_found(std::nullopt, ""), false, "Episode not found: e 1\n",
       "Failed to edit episodes: not found\n"},
      {ApiError::not_found(std::nullopt, "NOT FOUND"), false, "Episode not found: e 1\n",
       "Failed to edit episodes: NOT FOUND\n"},
      {ApiError::not_found(std::nullopt, "One or more episodes were not found"), true, "Episode not found: e 1\n",
       "Failed to edit episodes: One or more episodes were not found\n"},
      {ApiError::unexpected_status(400, "one or more episodes were NOT found"), false, "Episode not found: e 1\n",
       "Failed to edit episodes: one or more episodes were NOT found\n"},
      {ApiError::not_found(std::nullopt, "episode not found"), false, "Failed to edit episode: episode not found\n",
       "Failed to edit episodes: episode not found\n"},
      {ApiError::unexpected_status(409, "version conflict; e1: current version 4"), true,
       "Failed to edit episode: version conflict; e1: current version 4\n"
       "Run quorvane episodes get 'e 1' to see its latest version.\n",
       "Failed to edit episodes: version conflict; e1: current version 4\nNo edits were applied. "
       "Get the conflicting episodes again and review their changes, then update "
       "appliesToVersion in the file before retrying.\n"},
      {ApiError::unexpected_status(409, "conflict"), false, "Failed to edit episode: conflict\n",
       "Failed to edit episodes: conflict\nNo edits were applied. Get the conflicting episodes "
       "again and review their changes, then update appliesToVersion in the file before "
       "retrying.\n"},
      {ApiError::unexpected_status(500, "bad\x1b[2J"), true, "Failed to edit episode: bad\\u{1b}[2J\n",
       "Failed to edit episodes: bad\\u{1b}[2J\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edit_failure(c.error, "e 1", c.version_given), c.single) << c.error.text();
    EXPECT_EQ(bulk_edit_failure(c.error), c.bulk) << c.error.text();
  }
}

// 2147483648 is one more than the largest i32 and is refused, not wrapped to a negative version.
// The accepted reply gives its row as an array, read by position as id then version, and its
// unknown key is skipped; the row is still written back as an object.
TEST(EditReplies, EditResultsRefuseWhatTheyMust) {
  auto r = json::from_text<EpisodeEditsResponse>(R"({})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "missing field `episodes`");
  auto big = json::from_text<EpisodeEditsResponse>(R"({"episodes":[{"id":"e","version":2147483648}]})");
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "invalid value: integer `2147483648`, expected i32");
  auto ok = json::from_text<EpisodeEditsResponse>(R"({"episodes":[["e",4]],"extra":1})");
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(ok->episodes[0], (EpisodeEditResult{"e", 4}));
  EXPECT_EQ(json::to_text(ok->episodes[0]), R"({"id":"e","version":4})");
}

class EpisodeBulkEditTest : public qvtest::GroupTest {
 protected:
  // The file name is the same in each call, so a later call in a test replaces the earlier
  // content. Extra options land after the path.
  qvtest::CommandRun bulk(const std::string& content, Argv extra = {}) {
    h.home.write("edits.json", content);
    Argv argv{"episodes", "edit-bulk", h.home.file("edits.json")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return h.run(argv);
  }
};

// Takes one fault from each check through the whole command, to show that the checks run before
// the request: exit code 1, the refusal on stderr, nothing sent. Hence no reply is set up.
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
  const std::string missing = h.home.file("missing.json");
  auto run = h.run({"episodes", "edit-bulk", missing});
  EXPECT_EQ(run.outcome.stderr_text, "Failed to read " + missing + ": No such file or directory (os error 2)\n");
  EXPECT_TRUE(run.requests.empty());
}

// File names are bytes: one that is not UTF-8 is read like any other.
TEST_F(EpisodeBulkEditTest, AFileNameNeedNotBeUtf8) {
  // The byte 0xff can't occur in UTF-8, so this passes only if the name's bytes go from argument
  // to file system unchanged.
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

// Pins what reaches the platform: the unknown key note, the null property and the order of the
// edits survive, while object keys are sorted. Results print in the order of the reply, b before
// a.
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

// The conflicts of a 409 are joined to the message, as in "; a: current version 4", with the hint
// on a line after it. A 200 without episodes still fails, though the platform reported success.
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
    EXPECT_EQ(run.requests.size(), 1u);
  }
}

}  // namespace
}  // namespace episodes::edit
