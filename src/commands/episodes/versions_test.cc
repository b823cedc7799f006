// An episode's version history: its records as they read, write and print, and
// `episodes versions list` against the fake platform.
#include "commands/episodes/versions.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/records.h"
#include "support/episode_replies.h"
#include "support/group_test.h"

namespace episodes {
namespace {

using ::testing::HasSubstr;
using testing::refusal;
using ::testing::StartsWith;

// The first entry mixes unknown keys, a repeated field name, a negative version, a null creator
// and an empty one; the second lacks creatorApiKeyId and has a createdAt that is no date. All of
// it must read, since the record checks types and not meaning.
TEST(EpisodeVersionRecord, ReadsWritesAndCells) {
  auto page = json::from_text<EpisodeVersionsResponse>(
      R"({"x":[{}],"versions":[{"changedFields":["startTime","properties","startTime"],"createdAt":"c",)"
      R"("version":-1,"creatorOrgMemberId":null,"creatorApiKeyId":"","y":{"z":1}},)"
      R"({"version":2,"createdAt":"any text","changedFields":[],"creatorOrgMemberId":"m"}]})");
  ASSERT_TRUE(page.ok()) << page.error().text();
  ASSERT_EQ(page->versions.size(), 2u);
  // The null member id and the empty key id both print as empty cells, and the repeated
  // "startTime" stays.
  EXPECT_EQ(records::row_of(page->versions[0]),
            (std::vector<std::string>{"-1", "c", "", "", "startTime,properties,startTime"}));
  EXPECT_EQ(records::row_of(page->versions[1]), (std::vector<std::string>{"2", "any text", "m", "", ""}));
  // Writing keeps apart what the table does not: the null creator is gone while the empty one
  // remains. Keys come out in json_fields order, not in the order they were read.
  EXPECT_EQ(
      json::to_text(page->versions[0]),
      R"({"version":-1,"createdAt":"c","creatorApiKeyId":"","changedFields":["startTime","properties","startTime"]})");
  EXPECT_EQ(json::to_text(page->versions[1]),
            R"({"version":2,"createdAt":"any text","creatorOrgMemberId":"m","changedFields":[]})");

  auto empty = json::from_text<EpisodeVersionsResponse>(R"({"versions":[]})");
  ASSERT_TRUE(empty.ok());
  // With no rows the table gives way to a plain message, even though a next cursor is passed as
  // present.
  auto table = records::format_list_output(empty->versions, output::Format::table, records::NextCursor::present({}));
  EXPECT_EQ(table.stdout_text, "No records found\n");
}

// Each text breaks one rule of the reader. Where several keys are missing, the first in
// json_fields order is named: an entry with only changedFields is refused for `version`.
// 2147483648 is one more than a signed 32-bit number holds, and 3.0 is refused although its value
// is whole.
TEST(EpisodeVersionRecord, ReaderRefusals) {
  struct Case {
    std::string text;
    // "(read)" is expected where the text is accepted, as with the complete five-element array.
    // The shorter [1,"c"] is reported as length 4, not 2: the two optional creators may be
    // missing, so the first gap that counts is changedFields, after four positions.
    std::string message;
  } cases[] = {
      {R"({"versions":[{"version":1,"createdAt":"c"}]})", "missing field `changedFields`"},
      {R"({"versions":[{"changedFields":[]}]})", "missing field `version`"},
      {R"({"versions":[{"version":1,"version":1,"createdAt":"c","changedFields":[]}]})", "duplicate field `version`"},
      {R"({"versions":[{"version":1,"CreatedAt":"c","created_at":"c","changedFields":[]}]})",
       "missing field `createdAt`"},
      {R"({"versions":[{"version":1,"createdAt":"c","changedFields":null}]})",
       "invalid type: null, expected a sequence"},
      {R"({"versions":[{"version":1,"createdAt":"c","changedFields":[1]}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"versions":[{"version":2147483648}]})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"versions":[{"version":3.0}]})", "invalid type: floating point `3.0`, expected i32"},
      {R"({"versions":[{"version":"3"}]})", "invalid type: string \"3\", expected i32"},
      {R"({"versions":null})", "invalid type: null, expected a sequence"},
      {R"({"page":[]})", "missing field `versions`"},
      {R"([])", "invalid length 0, expected struct EpisodeVersionsResponse with 1 element"},
      {R"({"versions":[[1,"c"]]})", "invalid length 4, expected struct EpisodeVersion with 5 elements"},
      {R"({"versions":[[1,"c",null,"k",["f"]]]})", "(read)"},
      {R"(7)", "invalid type: integer `7`, expected struct EpisodeVersionsResponse"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<EpisodeVersionsResponse>(c.text), c.message) << c.text;
}

using EpisodeVersionList = qvtest::GroupTest;

// The id holds a slash, so the expected path also shows that the command encodes it. Replies are
// set on the fake platform before each run that uses them.
TEST_F(EpisodeVersionList, PathQueryStatusAndFailures) {
  const std::string path = "/v1/episodes/a%2Fb/versions";
  // A 201 is accepted like a 200, and the next cursor travels in a header, not in the body.
  h.platform.on("GET", path,
                qvtest::Reply::json(
                    201, R"({"versions":[{"version":2,"createdAt":"c","changedFields":["startTime","properties"]}]})")
                    .header("qv-pagination-next-cursor", "n2"));
  auto run = h.run({"episodes", "versions", "list", "a/b", "--cursor", "c1", "--limit", "10"});
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0].target, path + "?limit=10&cursor=c1");
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.stderr_text;
  EXPECT_THAT(run.outcome.stdout_text, HasSubstr("startTime,properties"));
  // The hint goes to stderr, so stdout holds nothing but the listing when it is piped on.
  EXPECT_EQ(run.outcome.stderr_text, "More results exist; rerun with --cursor n2 to fetch the next page.\n");

  // Registered again for the same path, so the next run gets this reply, which has no cursor
  // header.
  h.platform.on("GET", path, qvtest::Reply::json(200, R"({"versions":[]})"));
  auto json = h.run({"episodes", "versions", "list", "a/b", "--cursor", "", "--format", "json"});
  // The empty cursor is dropped and the limit falls back to 50.
  EXPECT_EQ(json.requests.at(0).target, path + "?limit=50");
  // JSON output carries the cursor itself, null on the last page, so no hint is printed.
  EXPECT_EQ(json.outcome.stdout_text, "{\"data\":[],\"nextCursor\":null}\n");
  EXPECT_EQ(json.outcome.stderr_text, "");

  // A 404 whose text already says the episode was not found is shown as it is, and an empty text
  // is replaced by the same sentence built from the id. Other errors get the command's prefix. The
  // 500 has a readable body, which shows that the status is judged first.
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
    // Only the start is compared: the last expected text stops before the end of its line, so
    // whatever follows the reader's message is left open.
    EXPECT_THAT(failed.outcome.stderr_text, StartsWith(c.stderr_text));
  }
}

}  // namespace
}  // namespace episodes
